#!/usr/bin/env bash
# logger.sh SCENARIO: QUARVEN.COM in DOSBox, one scenario per CTest test.
# Every QUARVEN line of a batch is followed by an exit-code check that
# writes "EXIT CODE NOT 0" on the screen, so the screen comparisons also
# show that every end returns 0.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

BANNER='Quarven v1.08 - Copyright (c) 1994 Davenolk Software'
MISSING='Cannot find system file... Run PELDRANE'
REFUSED='Unable to de-install. RE-BOOT NOW!'

# Batch lines for one start of Quarven with the exit-code check.
q() { printf '%s\n' "QUARVEN $*" 'if errorlevel 1 echo EXIT CODE NOT 0'; }
# How many memory blocks a MEMPROBE output file shows for QUARVEN (a block
# given back keeps its name: only owned ones count).
quarven_blocks() { tr -d '\r' < "$SCENARIO_DIR/$1" | awk '$1 == "MCB" && $5 == "QUARVEN" && $3 != "0000"' | wc -l; }
lines() { mapfile -t BATCH; scenario_batch "${BATCH[@]}"; }

scenario_missing_system_file() {
  scenario_new
  lines < <(q; q /U; q '?'; echo 'QUARVEN > OUT.TXT'; echo MEMPROBE '> FREE.TXT')
  scenario_run
  expect_screen <<EOT

$MISSING

$MISSING

$MISSING

$MISSING
EOT
  # Video BIOS output: nothing reaches a redirected standard output.
  expect_file OUT.TXT < /dev/null
  [ "$(quarven_blocks FREE.TXT)" == 0 ] || fail "a copy stayed in memory"
}

scenario_usage() {
  scenario_new
  scenario_system_file
  lines < <(q '?'; q '/h'; q 'hello'; echo 'QUARVEN /? > OUT.TXT'; echo 'MEMPROBE > M.TXT')
  scenario_run
  local usage
  usage=$(printf '\n%s\n\n%s\n%s' "$BANNER" '  Usage:      /Q - Quiet mode' '              /U - Un-install')
  expect_screen <<EOT
$usage
$usage
$usage
$usage
EOT
  expect_file OUT.TXT < /dev/null
  [ "$(quarven_blocks M.TXT)" == 0 ] || fail "the usage text installed a copy"
}

scenario_install() {
  scenario_new
  scenario_system_file
  # An unknown switch installs as if none were given.
  lines < <(echo 'MEMPROBE > M1.TXT'; q /X; echo 'MEMPROBE > M2.TXT'
            q; q /Q; q '/Q ?'; q /Z; echo HELLO; echo 'MEMPROBE > M3.TXT')
  scenario_run
  expect_screen <<EOT

$BANNER
Quarven installed.

$BANNER
Quarven already installed.

$BANNER
Quarven already installed.
Hello through DOS
Hello through the BIOS
EOT
  local before after resident block
  before=$(probe_value M1.TXT FREE)
  after=$(probe_value M2.TXT FREE)
  [ "$(probe_value M3.TXT FREE)" == "$after" ] || fail "a second start changed free memory"
  block=$(tr -d '\r' < "$SCENARIO_DIR/M2.TXT" | awk '$1 == "MCB" && $5 == "QUARVEN" { print $4 }')
  [ -n "$block" ] || fail "no memory block of QUARVEN after installing"
  [ "$(quarven_blocks M3.TXT)" == 1 ] || fail "more than one copy resident"
  resident=$((before - after))
  echo "resident: largest free block $before -> $after bytes: $resident bytes less;" \
       "QUARVEN's block $block bytes (PSP included)"
  [ "$block" -le 3200 ] || fail "resident block of $block bytes is over 3200"
}

scenario_remove_nothing_installed() {
  scenario_new
  scenario_system_file
  lines < <(q /U; q /U /Q; q '/q/u'; q '?/U')
  scenario_run
  expect_screen <<EOT

$BANNER
Quarven not installed.
Quarven not installed.
Quarven not installed.

$BANNER
Quarven not installed.
EOT
}

scenario_remove() {
  scenario_new
  scenario_system_file
  lines < <(echo 'MEMPROBE > M1.TXT'; q; q /U; echo 'MEMPROBE > M2.TXT'; echo HELLO
            q /U; q '/H /Q'; echo 'MEMPROBE > M3.TXT'; q /Q /U; q /Q /U; echo 'MEMPROBE > M4.TXT')
  scenario_run
  expect_screen <<EOT

$BANNER
Quarven installed.

$BANNER
Quarven terminated.
Hello through DOS
Hello through the BIOS

$BANNER
Quarven not installed.
Quarven not installed.
EOT
  local free
  free=$(probe_value M1.TXT FREE)
  [ "$(probe_value M2.TXT FREE)" == "$free" ] || fail "free memory not back after /U"
  [ "$(probe_value M4.TXT FREE)" == "$free" ] || fail "free memory not back after /Q /U"
  [ "$(quarven_blocks M3.TXT)" == 1 ] || fail "/H /Q did not install"
  [ "$(quarven_blocks M2.TXT)$(quarven_blocks M4.TXT)" == 00 ] || fail "a block of QUARVEN is left"
}

scenario_remove_refused() {
  scenario_new
  scenario_system_file
  lines < <(echo 'MEMPROBE > M1.TXT'; q /Q; echo HOOKTSR; q /U; q /U /Q; q
            echo HELLO; echo 'HOOKTSR /U'; q /U; echo 'MEMPROBE > M2.TXT')
  scenario_run
  expect_screen <<EOT
HOOKTSR installed

$BANNER
$REFUSED
$REFUSED

$BANNER
Quarven already installed.
Hello through DOS
Hello through the BIOS
HOOKTSR removed

$BANNER
Quarven terminated.
EOT
  # HOOKTSR /U gave INT 21h back to its previous handler; that Quarven's
  # removal then found its own handler there shows it stayed in the chain.
  [ "$(probe_value M2.TXT FREE)" == "$(probe_value M1.TXT FREE)" ] ||
    fail "free memory not back after both removals"
}

scenario_install_remove_20_times() {
  scenario_new
  scenario_system_file
  local i
  lines < <(echo 'MEMPROBE > M0.TXT'
            for i in $(seq 20); do q /Q; echo 'MEMPROBE >> MI.TXT'; q /Q /U; done
            echo 'MEMPROBE > M1.TXT')
  scenario_run -t 120
  expect_screen < /dev/null
  local start end installed
  start=$(probe_value M0.TXT FREE)
  end=$(probe_value M1.TXT FREE)
  installed=$(tr -d '\r' < "$SCENARIO_DIR/MI.TXT" | awk '$1 == "FREE" { print $2 }' | sort -u)
  [ "$(tr -d '\r' < "$SCENARIO_DIR/MI.TXT" | grep -c '^FREE')" == 20 ] || fail "not 20 installations"
  [ "$(echo "$installed" | wc -l)" == 1 ] || fail "free memory while installed varies: $installed"
  echo "20 x install/remove: free $start bytes before, $installed while installed (each time), $end after"
  [ "$end" == "$start" ] || fail "free memory $start before, $end after 20 rounds"
}

# A removal that unhooked the copy but could not free its memory leaves the
# own-handler segment 0: a later "/U" goes straight to the freeing, whatever
# INT 21h points to. FARWORD makes that state: the vector back to the
# previous handler, the segment 0, as the failed removal left them.
scenario_removal_of_unhooked_copy() {
  scenario_new
  scenario_system_file
  local ib
  ib=$(nm "$DOS_BIN/QUARVEN.elf" | awk '$3 == "interruptBlock" { print $1 }')
  [ -n "$ib" ] || fail "no interruptBlock in QUARVEN.elf"
  at() { printf '@QUARVEN:%X' $((16#$ib + $1)); }
  lines < <(echo 'MEMPROBE > M1.TXT'; q /Q
            echo "FARWORD 0:84=$(at 26) 0:86=$(at 28) $(at 32)=0"
            echo 'MEMPROBE > M2.TXT'; echo HELLO; q /U; echo 'MEMPROBE > M3.TXT')
  scenario_run
  expect_screen <<EOT
Hello through DOS
Hello through the BIOS

$BANNER
Quarven terminated.
EOT
  [ "$(quarven_blocks M2.TXT)" == 1 ] || fail "the unhooked copy was not in memory"
  [ "$(probe_value M3.TXT FREE)" == "$(probe_value M1.TXT FREE)" ] || fail "its memory was not freed"
}

# The system file on a FAT image, hidden, system and read-only: still found.
# A directory named H_MERV.INF is not the system file.
scenario_system_file_attributes() {
  scenario_new
  local image=$SCENARIO_DIR/hd.img
  make_hd_image "$image"
  scenario_batch "QUARVEN ?"
  printf 'C:\\DATA\r\n' > "$SCENARIO_DIR/H_MERV.INF"
  img mcopy "$image" "$DOS_BIN"/QUARVEN.COM "$DOS_BIN"/SCRDUMP.COM "$SCENARIO_DIR"/RUN.BAT "$SCENARIO_DIR"/H_MERV.INF ::/
  img mattrib "$image" +h +s +r ::/H_MERV.INF
  scenario_run -i "$image"
  expect_screen <<EOT

$BANNER

  Usage:      /Q - Quiet mode
              /U - Un-install
EOT
  # Now only a directory of that name.
  img mattrib "$image" -h -s -r ::/H_MERV.INF
  img mdel "$image" ::/H_MERV.INF
  MTOOLS_SKIP_CHECK=1 mdel -i "$image@@32256" ::/SCREEN.TXT 2>/dev/null || true
  img mmd "$image" ::/H_MERV.INF
  scenario_run -i "$image"
  expect_screen <<EOT

$MISSING
EOT
}

# An empty system file gives an empty data directory: the logger goes on.
scenario_empty_system_file() {
  scenario_new
  : > "$SCENARIO_DIR/H_MERV.INF"
  lines < <(q; q /U)
  scenario_run
  expect_screen <<EOT

$BANNER
Quarven installed.

$BANNER
Quarven terminated.
EOT
}

# Free bytes of the upper memory blocks (blocks above 9FFFh that are free,
# their MCBs counted) in a MEMPROBE output file.
upper_free() {
  tr -d '\r' < "$SCENARIO_DIR/$1" | awk '$1 == "MCB" && $2 > "9FFF" && $3 == "0000" { n += $4 + 16 } END { print n + 0 }'
}

# LH QUARVEN into an upper memory block: conventional memory untouched, the
# copy found there by a second start and by "/U", its names logged, and on
# removal its block given back. DOSBox 0.74 has upper memory but loads a
# .COM file low all the same (its EXEC takes the largest block, which is in
# conventional memory): there the rest is checked on a copy loaded low.
scenario_loaded_high() {
  # A real DOS has upper memory only through a memory manager.
  export FREEDOS_CONFIG='DEVICE=A:\FREEDOS\BIN\HIMEM.EXE
DEVICE=A:\FREEDOS\BIN\EMM386.EXE NOEMS
DOS=HIGH,UMB'
  scenario_new
  scenario_system_file
  mkdir -p "$SCENARIO_DIR/FILES"
  local name
  for name in ALPHA BRAVO CHARLIE; do echo "$name" > "$SCENARIO_DIR/FILES/$name.TXT"; done
  lines < <(echo 'MEMPROBE > M1.TXT'; echo 'LH QUARVEN'; echo 'if errorlevel 1 echo EXIT CODE NOT 0'
            echo 'MEMPROBE > M2.TXT'; q
            echo 'FILEOPS O:C:\FILES\ALPHA.TXT O:C:\FILES\BRAVO.TXT O:C:\FILES\CHARLIE.TXT O:C:\FILES\ALPHA.TXT > OUT.TXT'
            q /U; echo 'MEMPROBE > M3.TXT')
  scenario_run
  [ "$(upper_free M1.TXT)" -gt 4096 ] || fail "no upper memory block to load into: $(upper_free M1.TXT) bytes free there"
  local said
  for said in 'Quarven installed.' 'Quarven already installed.' 'Quarven terminated.'; do
    printf '\n%s\n%s\n' "$BANNER" "$said"
  done | expect_screen
  [ "$(quarven_blocks M2.TXT)" == 1 ] || fail "not one copy resident"
  if ! engine_cannot dosbox "load a .COM file into an upper memory block (LH loads QUARVEN low)"; then
    tr -d '\r' < "$SCENARIO_DIR/M2.TXT" | awk '$1 == "MCB" && $5 == "QUARVEN" && $2 > "9FFF"' | grep -q . ||
      fail "QUARVEN was not loaded high:"$'\n'"$(grep QUARVEN "$SCENARIO_DIR/M2.TXT")"
    [ "$(probe_value M2.TXT FREE)" == "$(probe_value M1.TXT FREE)" ] || fail "loaded high, it took conventional memory"
  fi
  [ "$(probe_value M3.TXT FREE)" == "$(probe_value M1.TXT FREE)" ] || fail "conventional memory not back after /U"
  # Every start and open while it is resident, by full name: MEMPROBE, the
  # second QUARVEN and its system file, FILEOPS and its four opens, and the
  # removing QUARVEN and its system file.
  printf '%-50.50s\r\n' 'C:\MEMPROBE.COM' 'C:\QUARVEN.COM' 'C:\H_MERV.INF' 'C:\FILEOPS.COM' \
    'C:\FILES\ALPHA.TXT' 'C:\FILES\BRAVO.TXT' 'C:\FILES\CHARLIE.TXT' 'C:\FILES\ALPHA.TXT' \
    'C:\QUARVEN.COM' 'C:\H_MERV.INF' |
    cmp -s - <(program_records "$SCENARIO_DIR/DATA/QUARVEN.DAT") || fail "the copy loaded high did not log the names"
  [ "$(quarven_blocks M3.TXT)" == 0 ] || fail "a block of QUARVEN is left after /U"
  [ "$(upper_free M3.TXT)" == "$(upper_free M1.TXT)" ] ||
    fail "upper memory free: $(upper_free M1.TXT) bytes before, $(upper_free M3.TXT) after /U"
}

# LH QUARVEN as a real DOS's MEM /C shows it (HIMEM, EMM386 NOEMS,
# DOS=HIGH,UMB): the resident copy is all in upper memory, and "/U" gives
# it back: the largest free upper memory block grows again, to at least
# what it was before.
scenario_loaded_high_mem() {
  engine_lacks dosbox "run a DOS's MEM /C (its MEM is its own, without /C)"
  engine_lacks dosbox-x "run a DOS's MEM /C (its MEM is its own, without /C)"
  export FREEDOS_CONFIG='DEVICE=A:\FREEDOS\BIN\HIMEM.EXE
DEVICE=A:\FREEDOS\BIN\EMM386.EXE NOEMS
DOS=HIGH,UMB'
  scenario_new
  scenario_system_file
  lines < <(echo 'MEM /C > MEM0.TXT'; echo 'LH QUARVEN /Q'; echo 'MEM /C > MEM1.TXT'; q '/Q /U'
            echo 'MEM /C > MEM2.TXT')
  scenario_run
  expect_screen < /dev/null
  # "  QUARVEN      3,200    (3K)          0    (0K)      3,200    (3K)"
  local row total low high
  row=$(tr -d '\r,' < "$SCENARIO_DIR/MEM1.TXT" | awk '$1 == "QUARVEN" { print $2, $4, $6 }')
  read -r total low high <<< "$row"
  [ -n "$total" ] || fail "MEM /C shows no QUARVEN:"$'\n'"$(cat "$SCENARIO_DIR/MEM1.TXT")"
  echo "MEM /C: QUARVEN $total bytes, $low conventional, $high upper"
  [ "$low" == 0 ] && [ "$high" == "$total" ] || fail "QUARVEN is not all in upper memory: $row"
  [ "$total" -le 3328 ] || fail "QUARVEN takes $total bytes"
  largest() { tr -d '\r,' < "$SCENARIO_DIR/$1" | sed -n 's/^Largest free upper memory block.*( *\([0-9]*\) bytes)/\1/p'; }
  echo "largest free upper memory block: $(largest MEM0.TXT) bytes before, $(largest MEM1.TXT) resident," \
       "$(largest MEM2.TXT) after /U"
  [ -n "$(largest MEM0.TXT)" ] && [ "$(largest MEM2.TXT)" -ge "$(largest MEM0.TXT)" ] &&
    [ "$(largest MEM2.TXT)" -gt "$(largest MEM1.TXT)" ] || fail "/U did not give the upper memory back"
  ! tr -d '\r' < "$SCENARIO_DIR/MEM2.TXT" | grep -q '^  QUARVEN' || fail "MEM /C shows QUARVEN after /U"
}

scenario_main "$@"
