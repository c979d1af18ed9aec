#!/usr/bin/env bash
# finder.sh SCENARIO: BRISDAL.COM in DOSBox.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"
TOOLS=$(cd "$(dirname "$0")/../../tools/bench" && pwd)

# The usage table C:\USAGE\DAVENOLK.DBF in DIR from the arguments, one name
# each ("*" in front: a deleted record).
usage_table() {
  local dir=$1
  shift
  mkdir -p "$dir/USAGE"
  printf '%s\n' "$@" | perl "$TOOLS/usage_table.pl" "$dir/USAGE/DAVENOLK.DBF" || fail "usage_table.pl"
}

# A line of the unused list: the name blank-padded to 79 columns in the
# root, to 80 below it, then CR LF.
list_line() {
  local name=$1 width=80
  [[ ${name:3} == *\\* ]] || width=79
  printf "%-${width}s\r\n" "$name"
}

# The index entries as "KEY|RECORD" (Perl's XBase::Index reads the file).
index_entries() {
  perl -MXBase::Index -e '$i = XBase::Index->new($ARGV[0]) or die "unreadable index\n";
    $i->prepare_select; while (($k, $r) = $i->fetch) { $k =~ s/ +\z//; print "$k|$r\n" }' "$1" ||
    fail "XBase::Index could not read $1"
}

# A FAT image whose directory order is not alphabetical, with hidden, system
# and read-only files and hidden and system directories, a usage table and
# no index: the list's bytes in DOS directory order, the screen; then a
# second run uses the index the first one kept, unchanged.
# MS-DOS lists the hidden directory HDIR for the walk's mask 13h and the walk
# enters it; it never lists the system directory SDIR for that mask: 9 files
# found, 8 of them unused. Where an engine cannot show that, its limit is
# named and the rest checked: DOSBox 0.74 lists HDIR but cannot change into
# it (its own CD refuses it as well), so the walk skips it as a directory
# that cannot be entered; DOSBox-X lists SDIR for every mask with 10h, so its
# walk also counts C:\SDIR\IN.EXE (a used file: the list stays MS-DOS's).
scenario_fat_image() {
  scenario_new
  local image=$SCENARIO_DIR/hd.img src=$SCENARIO_DIR/src
  make_hd_image "$image"
  mkdir -p "$src"
  local f
  for f in ZED.EXE:300 ALPHA.EXE:5 HID.EXE:7 SYS.EXE:11 RO.EXE:13 B.EXE:17 A.EXE:19 IN.EXE:23 \
           X.EXE:29 NOTE.TXT:31; do
    head -c "${f#*:}" /dev/zero > "$src/${f%:*}"
  done
  dos_file H_MERV.INF 'C:\USAGE'
  usage_table "$src" 'C:\ALPHA.EXE' '*C:\ZDIR\A.EXE' 'C:\NOTE.TXT' 'C:\SDIR\IN.EXE'
  # Directory order: the order in which the entries are made.
  img mmd "$image" ::/USAGE
  img mcopy "$image" "$src/USAGE/DAVENOLK.DBF" ::/USAGE/
  img mcopy "$image" "$src/ZED.EXE" ::/
  img mmd "$image" ::/ZDIR
  img mcopy "$image" "$src/B.EXE" "$src/A.EXE" ::/ZDIR/
  img mcopy "$image" "$src/ALPHA.EXE" ::/
  img mmd "$image" ::/HDIR
  img mcopy "$image" "$src/IN.EXE" ::/HDIR/
  img mcopy "$image" "$src/HID.EXE" ::/
  img mmd "$image" ::/SDIR
  img mcopy "$image" "$src/IN.EXE" ::/SDIR/
  img mcopy "$image" "$src/SYS.EXE" "$src/NOTE.TXT" ::/
  img mmd "$image" ::/PROG.EXE
  img mcopy "$image" "$src/X.EXE" ::/PROG.EXE/
  img mcopy "$image" "$src/RO.EXE" ::/
  img mattrib "$image" +h ::/HID.EXE ::/HDIR
  img mattrib "$image" +s ::/SYS.EXE ::/SDIR
  img mattrib "$image" +r ::/RO.EXE
  img mcopy "$image" "$DOS_BIN/BRISDAL.COM" "$SCENARIO_DIR/H_MERV.INF" ::/
  scenario_batch 'BRISDAL *.EXE'
  img mcopy "$image" "$SCENARIO_DIR/RUN.BAT" ::/
  scenario_run -i "$image"

  local want unused=('C:\ZED.EXE' 'C:\HID.EXE' 'C:\SYS.EXE' 'C:\RO.EXE' 'C:\ZDIR\B.EXE' 'C:\ZDIR\A.EXE'
                     'C:\HDIR\IN.EXE' 'C:\PROG.EXE\X.EXE')
  local totals='Files found:      9   Unused:      8   Unused bytes:           419'
  if engine_cannot dosbox "enter a hidden directory on a FAT image (C:\HDIR\IN.EXE is not walked)"; then
    unused=("${unused[@]:0:6}" "${unused[@]:7}")
    totals='Files found:      8   Unused:      7   Unused bytes:           396'
  fi
  want=$(for f in "${unused[@]}"; do list_line "$f"; done | od -c)
  img mcopy "$image" ::/USAGE/BRISDAL.EX_ "$SCENARIO_DIR/LIST1"
  [ "$(od -c < "$SCENARIO_DIR/LIST1")" == "$want" ] ||
    fail "unused list differs:"$'\n'"$(diff <(echo "$want") <(od -c < "$SCENARIO_DIR/LIST1"))"
  if engine_cannot dosbox-x "keep a system directory out of a search with mask 13h (C:\SDIR is walked)"; then
    # The files found count the used C:\SDIR\IN.EXE too; the unused figures are MS-DOS's.
    totals=${totals/Files found:      9/Files found:     10}
  fi
  expect_screen <<EOT

Brisdal v1.08 - Copyright (c) 1994 Davenolk Software
C:\USAGE\BRISDAL.EX_ created.
$totals
EOT
  img mcopy "$image" ::/USAGE/DAVENOLK.NDX "$SCENARIO_DIR/first.NDX"
  [ "$(index_entries "$SCENARIO_DIR/first.NDX")" == $'C:\\ALPHA.EXE|1\nC:\\NOTE.TXT|3\nC:\\SDIR\\IN.EXE|4\nC:\\ZDIR\\A.EXE|2' ] ||
    fail "index entries: $(index_entries "$SCENARIO_DIR/first.NDX")"

  # Second run: ZED.EXE is now in the table, but not in the kept index.
  usage_table "$src" 'C:\ALPHA.EXE' '*C:\ZDIR\A.EXE' 'C:\NOTE.TXT' 'C:\SDIR\IN.EXE' 'C:\ZED.EXE'
  img mcopy "$image" -o "$src/USAGE/DAVENOLK.DBF" ::/USAGE/
  scenario_run -i "$image"
  img mcopy "$image" ::/USAGE/DAVENOLK.NDX "$SCENARIO_DIR/second.NDX"
  img mcopy "$image" ::/USAGE/BRISDAL.EX_ "$SCENARIO_DIR/LIST2"
  cmp -s "$SCENARIO_DIR/first.NDX" "$SCENARIO_DIR/second.NDX" || fail "the kept index was changed"
  cmp -s "$SCENARIO_DIR/LIST1" "$SCENARIO_DIR/LIST2" || fail "second run's list differs"
}

# Escape through the key stuffer, during the index build and during the
# walk; the current drive and both drives' directories come back.
scenario_escape() {
  engine_lacks freedos "mount a host directory as drive D: (DOSBox's MOUNT)"
  scenario_new
  scenario_system_file 'C:\DATA'
  mkdir -p "$SCENARIO_DIR/SUB" "$SCENARIO_DIR/d/WORK"
  : > "$SCENARIO_DIR/A.EXE"
  : > "$SCENARIO_DIR/SUB/B.EXE"
  usage_table "$SCENARIO_DIR/x" 'C:\OTHER.EXE' 'C:\MORE.EXE'
  cp "$SCENARIO_DIR/x/USAGE/DAVENOLK.DBF" "$SCENARIO_DIR/DATA/"
  # After Escape the next output starts a row of its own.
  local run=('cd \SUB' 'D:' 'cd \WORK' 'C:\KEYSTUF 011B' 'C:\BRISDAL *.EXE' 'echo next' 'CD > C:\CWD_D.TXT'
             'C:' 'CD > C:\CWD_C.TXT' 'cd \')
  scenario_batch "mount d \"$SCENARIO_DIR/d\" > NUL" "${run[@]}"
  scenario_run
  expect_screen <<'EOT'

Brisdal v1.08 - Copyright (c) 1994 Davenolk Software
Indexing record:   1 of 2
next
EOT
  expect_file CWD_D.TXT <<< 'D:\WORK'
  expect_file CWD_C.TXT <<< 'C:\SUB'
  [ -f "$SCENARIO_DIR/DATA/BRISDAL.EX_" ] && [ ! -s "$SCENARIO_DIR/DATA/BRISDAL.EX_" ] ||
    fail "the unused list is not there and empty"
  ls "$SCENARIO_DIR/DATA" | grep -qiE 'DAVENOLK\.(NDX|TMP)' && fail "a partial index was left"

  # With the index in place (a run without Escape builds it), Escape after
  # the first file: the list holds that one file. The run that builds the
  # index matches no file but its own list BRISDAL.XYZ, which the walk never
  # meets, also with the data directory written in lower case.
  dos_file H_MERV.INF 'c:\data'
  scenario_batch "mount d \"$SCENARIO_DIR/d\" > NUL" 'BRISDAL *.XYZ' "${run[@]}"
  rm -f "$SCENARIO_DIR/CWD_C.TXT" "$SCENARIO_DIR/CWD_D.TXT"
  scenario_run
  expect_screen <<'EOT'

Brisdal v1.08 - Copyright (c) 1994 Davenolk Software
No files found matching filespec *.XYZ.



Brisdal v1.08 - Copyright (c) 1994 Davenolk Software
C:\A.EXE
Files found:      1   Unused:      1   Unused bytes:             0
next
EOT
  [ -f "$SCENARIO_DIR/DATA/DAVENOLK.NDX" ] || fail "no index built"
  [ "$(cat "$SCENARIO_DIR/DATA/BRISDAL.EX_")" == "$(list_line 'C:\A.EXE')" ] || fail "list after Escape in the walk"
  expect_file CWD_D.TXT <<< 'D:\WORK'
  expect_file CWD_C.TXT <<< 'C:\SUB'
}

# A drive letter that names no drive: the message behind the dots, nothing made.
scenario_invalid_drive() {
  scenario_new
  scenario_system_file 'C:\DATA'
  usage_table "$SCENARIO_DIR/x" 'C:\A.EXE'
  cp "$SCENARIO_DIR/x/USAGE/DAVENOLK.DBF" "$SCENARIO_DIR/DATA/"
  scenario_batch 'BRISDAL Q:*.*'
  scenario_run
  expect_screen <<'EOT'

Brisdal v1.08 - Copyright (c) 1994 Davenolk Software
Scanning disk...Invalid drive specified.
EOT
  [ "$(ls "$SCENARIO_DIR/DATA")" == "DAVENOLK.DBF" ] || fail "something was created: $(ls "$SCENARIO_DIR/DATA")"
}

# One directory of 6,000 files (their names in DOS memory) and the full
# nine levels, with two directories at the tenth refused.
scenario_big_directory() {
  scenario_new
  scenario_system_file 'C:\DATA'
  local n=6000 i dir=$SCENARIO_DIR sub
  mkdir "$SCENARIO_DIR/BIG"
  for ((i = 0; i < n; i++)); do printf x > "$SCENARIO_DIR/BIG/F$i.EXE"; done
  # Every other file of BIG is in the table.
  for ((i = 0; i < n; i += 2)); do echo "C:\\BIG\\F$i.EXE"; done |
    perl "$TOOLS/usage_table.pl" "$SCENARIO_DIR/DATA/DAVENOLK.DBF" || fail "usage_table.pl"
  for i in 1 2 3 4 5 6 7 8; do
    dir="$dir/L$i"
    mkdir "$dir"
    printf x > "$dir/F1.EXE"
  done
  for sub in L9 M9; do
    mkdir "$dir/$sub"
    printf x > "$dir/$sub/F1.EXE"
  done
  scenario_batch 'BRISDAL *.EXE'
  scenario_run -t 200
  expect_screen <<'EOT'

Brisdal v1.08 - Copyright (c) 1994 Davenolk Software
C:\L1\L2\L3\L4\L5\L6\L7\L8\F1.EXE
Files found:   6008   Unused:   3008   Unused bytes:         3,008
Too many levels
C:\DATA\BRISDAL.EX_ created.
EOT
  local list=$SCENARIO_DIR/DATA/BRISDAL.EX_
  [ "$(grep -c 'BIG' "$list")" == 3000 ] || fail "not 3000 unused files of BIG"
  [ "$(wc -c < "$list")" == $((3008 * 82)) ] || fail "list length"
  grep -qE 'L9|M9' "$list" && fail "the ninth level below the root was examined"
  [ "$(index_entries "$SCENARIO_DIR/DATA/DAVENOLK.NDX" | wc -l)" == 3000 ] || fail "index entries"
}

# A directory whose names do not fit in the DOS memory left (FILEOPS takes
# all but 160 KB first: the program's 64 KB and the kit's 64 KB leave room
# for about 2,000 of the 6,000 names): listed and examined in parts, with
# the list and the screen of a run that had the memory. Escape while the
# directory is counted ends the run there.
scenario_directory_in_parts() {
  scenario_new
  scenario_system_file 'C:\DATA'
  local n=6000 i
  mkdir "$SCENARIO_DIR/BIG"
  for ((i = 0; i < n; i++)); do : > "$SCENARIO_DIR/BIG/F$i.EXE"; done
  for ((i = 0; i < n; i += 3)); do echo "C:\\BIG\\F$i.EXE"; done |
    perl "$TOOLS/usage_table.pl" "$SCENARIO_DIR/DATA/DAVENOLK.DBF" || fail "usage_table.pl"
  local squeezed='FILEOPS M:160 X:C:\BRISDAL.COM *.EXE'
  scenario_batch 'BRISDAL *.EXE' 'copy C:\DATA\BRISDAL.EX_ C:\WHOLE.LST > NUL' 'C:\SCRDUMP C:\WHOLE.SCR' 'cls' \
                 "$squeezed" 'copy C:\DATA\BRISDAL.EX_ C:\PARTS.LST > NUL' 'C:\SCRDUMP C:\PARTS.SCR' 'cls' \
                 'KEYSTUF 011B' "$squeezed"
  scenario_run -t 200
  [ "$(grep -c BIG "$SCENARIO_DIR/WHOLE.LST")" == 4000 ] || fail "not 4000 unused files in the whole run"
  cmp -s "$SCENARIO_DIR/WHOLE.LST" "$SCENARIO_DIR/PARTS.LST" || fail "the list differs in parts"
  # The screens but for FILEOPS's line after the run.
  local whole parts
  whole=$(tr -d '\r' < "$SCENARIO_DIR/WHOLE.SCR")
  parts=$(tr -d '\r' < "$SCENARIO_DIR/PARTS.SCR" | grep -v -e '^X C:.BRISDAL.COM CF=0' -e 'SEG=OK$')
  [ "$whole" == "$parts" ] || fail "screen differs in parts:"$'\n'"$(diff <(echo "$whole") <(echo "$parts"))"
  [ -s "$SCENARIO_DIR/DATA/BRISDAL.EX_" ] && fail "Escape while counting left lines in the list"
  grep -q 'created\.' "$SCENARIO_DIR/screen.txt" && fail "a closing line after Escape"
  true
}

# A usage table of 3,000 names in scattered order on a FAT image: the index
# Brisdal builds there (its pool far smaller than the tree, so pages go to
# disk out of order while the file grows) holds every name in key order.
# DOSBox 0.74 does not seek past the end of a file on an image: a page written
# beyond the end would land at the end instead.
scenario_fat_image_big_index() {
  scenario_new
  local image=$SCENARIO_DIR/hd.img n=3000
  make_hd_image "$image"
  mkdir -p "$SCENARIO_DIR/src/USAGE"
  perl -e 'for $i (0 .. $ARGV[0] - 1) { $j = $i * 1237 % $ARGV[0]; printf "C:\\D%d\\F%04d.EXE\n", $j % 37, $j }' $n \
    > "$SCENARIO_DIR/names"
  perl "$TOOLS/usage_table.pl" "$SCENARIO_DIR/src/USAGE/DAVENOLK.DBF" < "$SCENARIO_DIR/names" || fail "usage_table.pl"
  dos_file H_MERV.INF 'C:\USAGE'
  img mmd "$image" ::/USAGE
  img mcopy "$image" "$SCENARIO_DIR/src/USAGE/DAVENOLK.DBF" ::/USAGE/
  img mcopy "$image" "$DOS_BIN/BRISDAL.COM" "$SCENARIO_DIR/H_MERV.INF" ::/
  scenario_batch 'BRISDAL *.XYZ'
  img mcopy "$image" "$SCENARIO_DIR/RUN.BAT" ::/
  scenario_run -i "$image"
  img mcopy "$image" ::/USAGE/DAVENOLK.NDX "$SCENARIO_DIR/got.NDX"
  local want
  want=$(awk '{ print $0 "|" NR }' "$SCENARIO_DIR/names" | LC_ALL=C sort)
  [ "$(index_entries "$SCENARIO_DIR/got.NDX")" == "$want" ] ||
    fail "index entries differ: $(index_entries "$SCENARIO_DIR/got.NDX" | wc -l) of $n read back," \
         "first difference: $(diff <(echo "$want") <(index_entries "$SCENARIO_DIR/got.NDX") | head -3)"
}

# Blanks and tabs after the pattern, as a batch line or the shell before a
# redirection leaves them in the command tail, are not part of it: the
# lists of programs get the mangled extensions, never BRISDAL.COM (which
# DOS would run for "BRISDAL" in the data directory), .EXE or .BAT.
scenario_list_name() {
  scenario_new
  scenario_system_file 'C:\DATA'
  usage_table "$SCENARIO_DIR/x" 'C:\A.EXE'
  cp "$SCENARIO_DIR/x/USAGE/DAVENOLK.DBF" "$SCENARIO_DIR/DATA/"
  scenario_batch 'BRISDAL *.COM ' 'BRISDAL *.exe'$'\t' 'BRISDAL *.BAT > OUT.TXT' 'BRISDAL *.COMX  '
  scenario_run
  local lists
  lists=$(cd "$SCENARIO_DIR/DATA" && ls BRISDAL* | tr '\n' ' ')
  [ "$lists" == "BRISDAL.B_T BRISDAL.C_M BRISDAL.EX_ " ] || fail "the lists made: $lists"
}

# damaged_index: an index whose header is sound and whose first leaf (it
# holds C:\A.EXE) says 200 keys, as BRISDAL.COM meets it before any fold: the
# run builds the index again, and only the file the table does not name is
# unused.
scenario_damaged_index() {
  scenario_new
  scenario_system_file 'C:\DATA'
  : > "$SCENARIO_DIR/A.EXE"
  : > "$SCENARIO_DIR/B.EXE"
  local names=('C:\A.EXE') i
  for i in $(seq 10 48); do names+=("C:\\OLD\\F$i.EXE"); done
  usage_table "$SCENARIO_DIR/x" "${names[@]}"
  cp "$SCENARIO_DIR/x/USAGE/DAVENOLK.DBF" "$SCENARIO_DIR/DATA/"
  scenario_batch 'BRISDAL *.XYZ'
  scenario_run
  local index=$SCENARIO_DIR/DATA/DAVENOLK.NDX
  [ "$(index_entries "$index" | wc -l)" == 40 ] || fail "no index of 40 entries built"
  cp "$index" "$SCENARIO_DIR/built.ndx"
  printf '\xc8' | dd of="$index" bs=1 seek=512 conv=notrunc status=none
  scenario_batch 'BRISDAL *.EXE'
  scenario_run
  expect_file DATA/BRISDAL.EX_ < <(list_line 'C:\B.EXE' | tr -d '\r')
  cmp "$index" "$SCENARIO_DIR/built.ndx" || fail "the index built again differs from the first"
}

scenario_main "$@"
