#!/usr/bin/env bash
# probes.sh SCENARIO: the DOSBox harness's own DOS programs and DOSBox set-up,
# checked before the scenarios rely on them.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

# DOS and BIOS output both reach the screen; only DOS output is redirected.
scenario_screen_and_redirection() {
  scenario_new
  scenario_batch HELLO 'HELLO > OUT.TXT'
  scenario_run
  expect_screen <<EOT
Hello through DOS
Hello through the BIOS
Hello through the BIOS
EOT
  expect_file OUT.TXT <<< 'Hello through DOS'
}

# HOOKTSR hooks INT 21h (every call through its previous handler and back),
# programs work under it, and its removal gives all memory back.
scenario_second_resident_hook() {
  scenario_new
  scenario_batch 'MEMPROBE > M1.TXT' HOOKTSR 'MEMPROBE > M2.TXT' HELLO 'HOOKTSR /U' 'HOOKTSR /U' \
              'MEMPROBE > M3.TXT'
  scenario_run
  expect_screen <<EOT
HOOKTSR installed
Hello through DOS
Hello through the BIOS
HOOKTSR removed
HOOKTSR is not the first INT 21h handler
EOT
  local free
  free=$(probe_value M1.TXT FREE)
  [ "$(probe_value M2.TXT FREE)" -lt "$free" ] || fail "HOOKTSR did not stay resident"
  [ "$(probe_value M3.TXT FREE)" == "$free" ] || fail "HOOKTSR's memory not given back"
  tr -d '\r' < "$SCENARIO_DIR/M2.TXT" | grep -q '^MCB .* HOOKTSR$' || fail "no HOOKTSR block"
}

# A key put into the BIOS buffer is read by the next program.
scenario_key_stuffer() {
  scenario_new
  scenario_batch 'KEYSTUF 316E' 'choice /c:yn Answer' 'if errorlevel 2 echo got n' \
              'KEYSTUF 1579' 'choice /c:yn Answer' 'if not errorlevel 2 echo got y'
  scenario_run
  # DOSBox 0.74's CHOICE ends its line only after the answer, DOSBox-X's
  # with it: the answers and the branches taken, line ends aside.
  local shown
  shown=$(tr -d '\n' < "$SCENARIO_DIR/screen.txt")
  engine_cannot freedos "show MS-DOS's CHOICE prompt (its own CHOICE puts no blank before [Y,N])" &&
    shown=${shown//'Answer[Y,N]'/'Answer [Y,N]'}
  [ "$shown" == 'Answer [Y,N]?Ngot nAnswer [Y,N]?Ygot y' ] ||
    fail "keys not read:"$'\n'"$(cat "$SCENARIO_DIR/screen.txt")"
}

# The disk image paths of the harness: files go in with mtools, DOS writes on
# the hard-disk image (C:) and the floppy image (A:), the results come out.
scenario_disk_image() {
  scenario_new
  local image=$SCENARIO_DIR/hd.img floppy=$SCENARIO_DIR/fl.img
  make_hd_image "$image"
  make_floppy_image "$floppy"
  scenario_batch 'MEMPROBE > M.TXT' 'HELLO' 'A:' 'C:\HELLO > OUT.TXT' 'C:'
  img mcopy "$image" "$DOS_BIN/MEMPROBE.COM" "$DOS_BIN/HELLO.COM" "$SCENARIO_DIR/RUN.BAT" ::/
  scenario_run -i "$image" -a "$floppy"
  flop mcopy "$floppy" ::/OUT.TXT "$SCENARIO_DIR/OUT.TXT"
  expect_file OUT.TXT <<< 'Hello through DOS'
  expect_screen <<EOT
Hello through DOS
Hello through the BIOS
Hello through the BIOS
EOT
  img mcopy "$image" ::/M.TXT "$SCENARIO_DIR/M.TXT"
  [ -n "$(probe_value M.TXT FREE)" ] || fail "no memory figure written on the image"
}

scenario_main "$@"
