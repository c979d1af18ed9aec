#!/usr/bin/env bash
# access_log.sh SCENARIO: the resident logger at work in DOSBox: which calls
# it logs, what the callers get back, and the bytes of QUARVEN.DAT. FILEOPS
# (tests/dos/probes/fileops.cpp) makes the DOS calls and writes down DOS's
# answers.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

# One access-log record: the name blank-padded to 50 characters, CR, LF.
record() { printf '%-50.50s\r\n' "$1"; }

# Compares a file of the scenario (a path below SCENARIO_DIR, or an absolute
# one) byte for byte with the records of the names given.
expect_log() {
  local file=$1 want
  shift
  [[ $file == /* ]] || file=$SCENARIO_DIR/$file
  want=$SCENARIO_DIR/want.dat
  : > "$want"
  local name
  for name in "$@"; do record "$name" >> "$want"; done
  [ -f "$file" ] || fail "${file#$SCENARIO_DIR/} was not written"
  cmp -s "$want" <(program_records "$file") ||
    fail "${file#$SCENARIO_DIR/} differs:"$'\n'"$(diff <(tr '\r' '|' < "$want") <(program_records "$file" | tr '\r' '|'))"
}

# Batch lines that copy the access log to C:\SNAP\<name> when it exists: the
# shell's COPY makes no DOS call that the logger sees.
snapshot() { echo "if exist C:\\DATA\\QUARVEN.DAT copy C:\\DATA\\QUARVEN.DAT C:\\SNAP\\$1 > NUL"; }

# A drive C: with the system file naming C:\DATA, FILEOPS in C:\PROBES and
# the files the opens find in C:\FILES.
access_drive() {
  scenario_new
  scenario_system_file
  mkdir -p "$SCENARIO_DIR/PROBES" "$SCENARIO_DIR/FILES" "$SCENARIO_DIR/SNAP"
  cp "$DOS_BIN/FILEOPS.COM" "$SCENARIO_DIR/PROBES/"
  local name
  for name in ALPHA.TXT BRAVO.TXT CHARLIE.TXT A.TX AB.TX; do echo "$name" > "$SCENARIO_DIR/FILES/$name"; done
  mkdir -p "$SCENARIO_DIR/FILES/X.BAK"
  echo inside > "$SCENARIO_DIR/FILES/X.BAK/INSIDE.TXT"
}

LONG='C:\NOSUCH\DIRECTRY\WITH\A\NAME\THAT\IS\LONGER\THAN\FIFTY\CHARS.TXT'

# Names logged one by one, each as its full name: nothing on disk before
# the fourth, then four records at every fourth; failed opens, extended
# opens (6Ch) and excluded names never; short full names, creates on a
# read-only drive and starts of a missing program always; every program
# the batch starts by its bare name as the program file's full name. A
# program started from the prompt that starts a child which opens a file
# gives three records in that order. "/U" writes the names still waiting,
# its own start and its reading of the system file among them.
scenario_records() {
  engine_lacks freedos "mount a host directory as a CD-ROM drive (DOSBox's MOUNT -t cdrom)"
  access_drive
  mkdir -p "$SCENARIO_DIR/CD/CDDIR"
  [ ${#LONG} -gt 60 ] || fail "the long name is not over 60 characters"
  scenario_batch "mount e \"$SCENARIO_DIR/CD\" -t cdrom > NUL" 'QUARVEN /Q' \
    'FILEOPS O:C:\FILES\ALPHA.TXT O:C:\FILES\MISSING.TXT E:C:\FILES\BRAVO.TXT O:C:\NODIR\ALPHA.TXT > OUT.TXT' \
    "$(snapshot S1)" \
    'FILEOPS C:E:\CDDIR\NEWFILE.TXT C:C:\FILES\A.tmp C:C:\FILES\B.Qqq >> OUT.TXT' \
    "$(snapshot S2)" \
    'FILEOPS O:C:\FILES\AB.TX O:C:\FILES\A.TX C:C:\FILES\C.$$$ O:c:\files\x.bak\inside.txt >> OUT.TXT' \
    "$(snapshot S3)" \
    "FILEOPS C:$LONG C:C:\\FILES\\D~1.TXT C:C:\\FILES\\lower.bak >> OUT.TXT" \
    "$(snapshot S4)" \
    'FILEOPS X:C:\FILES\NOPROG.COM >> OUT.TXT' \
    "$(snapshot S5)" \
    'FILEOPS O:c:\files\bravo.txt >> OUT.TXT' \
    "$(snapshot S6)" \
    'C:\PROBES\FILEOPS X:C:\PROBES\FILEOPS.COM O:C:\FILES\CHARLIE.TXT >> OUT.TXT' \
    "$(snapshot S9)" \
    'QUARVEN /Q /U'
  scenario_run
  # Nothing on the screen but what the batch itself shows.
  expect_screen < /dev/null
  local f='C:\FILEOPS.COM'
  local all=("$f" 'C:\FILES\ALPHA.TXT' "$f" 'E:\CDDIR\NEWFILE.TXT'
             "$f" 'C:\FILES\AB.TX' 'C:\FILES\A.TX' "$f"
             "${LONG:0:50}" "$f" 'C:\FILES\NOPROG.COM' "$f"
             'C:\FILES\BRAVO.TXT' 'C:\PROBES\FILEOPS.COM' 'C:\PROBES\FILEOPS.COM' 'C:\FILES\CHARLIE.TXT'
             'C:\QUARVEN.COM' 'C:\H_MERV.INF')
  [ ! -e "$SCENARIO_DIR/SNAP/S1" ] || fail "QUARVEN.DAT written before the fourth name (S1)"
  local snap count
  for snap in S2:4 S3:4 S4:8 S5:8 S6:12 S9:16; do
    count=${snap#*:}
    expect_log "SNAP/${snap%:*}" "${all[@]:0:count}"
  done
  expect_log DATA/QUARVEN.DAT "${all[@]}"
  # The calls themselves went as without the logger (see answers_unchanged).
  grep -q '^O C:\\FILES\\MISSING.TXT CF=1 AX=0002 ' "$SCENARIO_DIR/OUT.TXT" || fail "missing file not reported"
  grep -q '^C E:\\CDDIR\\NEWFILE.TXT CF=1 ' "$SCENARIO_DIR/OUT.TXT" || fail "create on the CD-ROM drive worked"
  grep -q '^X C:\\FILES\\NOPROG.COM CF=1 AX=0002 ' "$SCENARIO_DIR/OUT.TXT" || fail "missing program started"
  [ -e "$SCENARIO_DIR/FILES/B.QQQ" ] || fail "an excluded create did not reach DOS"
}

# FILEOPS's calls give the same registers and flags with the logger resident
# as without it, and again with another resident program (HOOKTSR) in front
# of it that passes every call through and back. Meanwhile the logger logs.
scenario_answers_unchanged() {
  engine_lacks freedos "mount a host directory as a CD-ROM drive (DOSBox's MOUNT -t cdrom)"
  access_drive
  mkdir -p "$SCENARIO_DIR/CD/CDDIR"
  # Two runs: a command tail holds at most 127 characters.
  local ops1='O:C:\FILES\ALPHA.TXT O:C:\FILES\MISSING.TXT O:C:\NODIR\ALPHA.TXT C:C:\FILES\NEW.TXT'
  local ops2='C:E:\CDDIR\NEWFILE.TXT E:C:\FILES\BRAVO.TXT E:C:\FILES\MISSING.TXT O:C:\FILES\X.BAK'
  ops2+=' X:C:\FILES\NOPROG.COM'
  calls() { printf '%s\n' "FILEOPS $ops1 > $1" "FILEOPS $ops2 >> $1"; }
  mapfile -t BATCH < <(echo "mount e \"$SCENARIO_DIR/CD\" -t cdrom > NUL"; calls BEFORE.TXT; echo 'QUARVEN /Q'
                       calls AFTER.TXT; echo 'HOOKTSR > NUL'; calls HOOKED.TXT; echo 'HOOKTSR /U > NUL'
                       echo 'QUARVEN /Q /U')
  scenario_batch "${BATCH[@]}"
  scenario_run
  expect_screen < /dev/null
  [ "$(wc -l < "$SCENARIO_DIR/BEFORE.TXT")" == 9 ] || fail "FILEOPS did not make its nine calls"
  expect_file AFTER.TXT < <(tr -d '\r' < "$SCENARIO_DIR/BEFORE.TXT")
  expect_file HOOKED.TXT < <(tr -d '\r' < "$SCENARIO_DIR/BEFORE.TXT")
  local run=('C:\FILEOPS.COM' 'C:\FILES\ALPHA.TXT' 'C:\FILES\NEW.TXT'
             'C:\FILEOPS.COM' 'E:\CDDIR\NEWFILE.TXT' 'C:\FILES\NOPROG.COM')
  expect_log DATA/QUARVEN.DAT "${run[@]}" 'C:\HOOKTSR.COM' "${run[@]}" 'C:\HOOKTSR.COM' 'C:\QUARVEN.COM' 'C:\H_MERV.INF'
}

# The access log's file, on a FAT image (attributes are real there), in
# four rounds of install, names and "/U", each with its own system file:
# a missing QUARVEN.DAT is created with the archive attribute; one ending in
# 1Ah marks is written over them; a data directory that does not exist
# gets nothing and changes nothing for the programs; and under DOS 2.11
# (the critical-error flag's branch) the log is written as under DOS 5.
scenario_file_cases() {
  engine_lacks freedos "set the DOS version it reports (DOSBox's VER SET)"
  access_drive
  local image=$SCENARIO_DIR/hd.img
  make_hd_image "$image"
  local dir
  for dir in EOF DOS2; do
    printf 'C:\\%sDATA\r\n' "$dir" > "$SCENARIO_DIR/$dir.INF"
  done
  printf 'C:\\NODIR\r\n' > "$SCENARIO_DIR/NODIR.INF"
  mkdir -p "$SCENARIO_DIR/EOFDATA" "$SCENARIO_DIR/DOS2DATA"
  { record 'C:\EARLIER\RECORD.TXT'; printf '\x1a\x1a\x1a'; } > "$SCENARIO_DIR/EOFDATA/QUARVEN.DAT"
  local four='O:C:\FILES\ALPHA.TXT O:C:\FILES\BRAVO.TXT O:C:\FILES\CHARLIE.TXT O:C:\FILES\ALPHA.TXT'
  local ops='O:C:\FILES\ALPHA.TXT O:C:\FILES\MISSING.TXT C:C:\FILES\NEW.TXT X:C:\FILES\NOPROG.COM'
  scenario_batch "FILEOPS $ops > BEFORE.TXT" \
    'QUARVEN /Q' "FILEOPS $four > NUL" 'QUARVEN /Q /U' \
    'copy C:\EOF.INF C:\H_MERV.INF > NUL' 'QUARVEN /Q' "FILEOPS $four > NUL" 'QUARVEN /Q /U' \
    'copy C:\NODIR.INF C:\H_MERV.INF > NUL' 'QUARVEN /Q' "FILEOPS $ops > NODIR.TXT" \
    "FILEOPS $four $four > NUL" 'QUARVEN /Q /U' \
    'ver set 2 11' 'copy C:\DOS2.INF C:\H_MERV.INF > NUL' 'QUARVEN /Q' \
    "FILEOPS $four O:C:\\FILES\\BRAVO.TXT > NUL" 'QUARVEN /Q /U' 'ver set 5 0'
  img mcopy "$image" -s "$DOS_BIN/QUARVEN.COM" "$DOS_BIN/FILEOPS.COM" "$SCENARIO_DIR/RUN.BAT" \
    "$SCENARIO_DIR"/*.INF "$SCENARIO_DIR/DATA" "$SCENARIO_DIR/FILES" \
    "$SCENARIO_DIR/EOFDATA" "$SCENARIO_DIR/DOS2DATA" ::/
  rm -rf "$SCENARIO_DIR/DATA" "$SCENARIO_DIR/EOFDATA" "$SCENARIO_DIR/DOS2DATA"
  scenario_run -i "$image"
  expect_screen < /dev/null
  mkdir -p "$SCENARIO_DIR/OUT"
  img mcopy "$image" -s ::/DATA ::/EOFDATA ::/DOS2DATA ::/BEFORE.TXT ::/NODIR.TXT "$SCENARIO_DIR/OUT/"
  # Each round: FILEOPS's start and its opens, then the start of "QUARVEN
  # /U" and its reading of the system file, which it writes as it removes
  # the copy. Under DOS 2.11 the logger builds the full names itself.
  local run=('C:\FILEOPS.COM' 'C:\FILES\ALPHA.TXT' 'C:\FILES\BRAVO.TXT' 'C:\FILES\CHARLIE.TXT' 'C:\FILES\ALPHA.TXT')
  local removal=('C:\QUARVEN.COM' 'C:\H_MERV.INF')
  expect_log OUT/DATA/QUARVEN.DAT "${run[@]}" "${removal[@]}"
  local attributes
  attributes=$(img mattrib "$image" ::/DATA/QUARVEN.DAT)
  attributes=${attributes%%::*}
  [ "${attributes// /}" == A ] || fail "QUARVEN.DAT created with attributes '$attributes', not just archive"
  expect_log OUT/EOFDATA/QUARVEN.DAT 'C:\EARLIER\RECORD.TXT' "${run[@]}" "${removal[@]}"
  expect_log OUT/DOS2DATA/QUARVEN.DAT "${run[@]}" 'C:\FILES\BRAVO.TXT' "${removal[@]}"
  # The missing data directory: not made, no log anywhere, the same answers.
  MTOOLS_SKIP_CHECK=1 mdir -i "$image@@32256" ::/NODIR > /dev/null 2>&1 && fail "C:\\NODIR was made"
  MTOOLS_SKIP_CHECK=1 mdir -i "$image@@32256" ::/QUARVEN.DAT > /dev/null 2>&1 && fail "a log in the root"
  expect_file OUT/NODIR.TXT < <(tr -d '\r' < "$SCENARIO_DIR/OUT/BEFORE.TXT")
}

# The data directory on a full disk (a fresh floppy, since DOSBox's FAT
# bookkeeping goes wrong after the first short write): the fourth name's
# write is short and the program that made the call gets what it would have
# got without the logger; the records before are untouched. The logger then
# cuts the file back with a zero-byte write, as MS-DOS does: the file holds
# the earlier records and nothing more. DOSBox 0.74's FAT driver ignores a
# zero-byte write (on any FAT image, full or not), so on that engine the
# short piece stays and only that it is the new record's start is checked
# (the host tests check the cut with a file-size limit).
scenario_full_disk() {
  access_drive
  dos_file H_MERV.INF 'A:'
  local floppy=$SCENARIO_DIR/fl.img i
  make_small_floppy_image "$floppy"
  # 19 records: 988 bytes, the first kilobyte all but full (one cluster of
  # a 360 KB floppy, two of a 1.44 MB one).
  local earlier=()
  for i in $(seq -w 1 19); do earlier+=("C:\\EARLIER\\FILE$i.TXT"); done
  for i in "${earlier[@]}"; do record "$i"; done > "$SCENARIO_DIR/QUARVEN.DAT"
  flop mcopy "$floppy" "$SCENARIO_DIR/QUARVEN.DAT" ::/
  local free
  free=$(MTOOLS_SKIP_CHECK=1 mdir -i "$floppy" :: | sed -n 's/ bytes free//p' | tr -d ' ,')
  [ -n "$free" ] && [ "$free" -gt 0 ] || fail "no free space figure for the floppy"
  head -c "$free" /dev/zero > "$SCENARIO_DIR/FILLER.BIN"
  flop mcopy "$floppy" "$SCENARIO_DIR/FILLER.BIN" ::/
  [ "$(MTOOLS_SKIP_CHECK=1 mdir -i "$floppy" :: | sed -n 's/ bytes free//p' | tr -d ' ,')" == 0 ] ||
    fail "the floppy is not full"
  # The names relative to C:\FILES: with full names the line is longer than
  # FreeCOM takes (127 characters).
  local ops='O:ALPHA.TXT O:BRAVO.TXT O:CHARLIE.TXT O:ALPHA.TXT O:MISSING.TXT C:NEW.TXT'
  scenario_batch 'cd \FILES' "\FILEOPS $ops > \BEFORE.TXT" '\QUARVEN /Q' "\FILEOPS $ops > \AFTER.TXT" 'cd \'
  scenario_run -a "$floppy"
  expect_screen < /dev/null
  expect_file AFTER.TXT < <(tr -d '\r' < "$SCENARIO_DIR/BEFORE.TXT")
  rm -f "$SCENARIO_DIR/QUARVEN.DAT"
  flop mcopy "$floppy" ::/QUARVEN.DAT "$SCENARIO_DIR/QUARVEN.DAT"
  local size whole=$((19 * 52))
  size=$(stat -c %s "$SCENARIO_DIR/QUARVEN.DAT")
  if [ "$size" -gt "$whole" ] &&
     engine_cannot dosbox "cut a file with a zero-byte write on a FAT image (the short piece stays)"; then
    # Only a piece of the first new record, as DOSBox left it.
    [ "$size" -lt $((whole + 52)) ] || fail "more than one record's piece after a short write: $size bytes"
    cmp -s <(head -c $((size - whole)) <(record 'C:\FILEOPS.COM')) \
           <(tail -c $((size - whole)) "$SCENARIO_DIR/QUARVEN.DAT") || fail "the short piece is not the new record's start"
    echo "DOSBox 0.74 kept the short piece ($((size - whole)) bytes)"
    truncate -s "$whole" "$SCENARIO_DIR/QUARVEN.DAT"
  fi
  expect_log QUARVEN.DAT "${earlier[@]}"
}

# Load: 10,000 logged opens in one run (2,500 writes): every record whole
# and in order, between FILEOPS's start and the removal's two names, nothing
# else in the file.
scenario_load() {
  access_drive
  mkdir -p "$SCENARIO_DIR/LOAD"
  local i
  for i in $(seq -w 0 99); do : > "$SCENARIO_DIR/LOAD/F$i.TXT"; done
  scenario_batch 'QUARVEN /Q' 'FILEOPS N:10000:C:\LOAD\F##.TXT > OUT.TXT' 'QUARVEN /Q /U'
  scenario_run -t 200
  expect_screen < /dev/null
  expect_file OUT.TXT <<< 'N 10000 opens, 0 failed'
  local want=$SCENARIO_DIR/want.dat
  for i in $(seq -w 0 99); do record "C:\\LOAD\\F$i.TXT"; done > "$want.100"
  { record 'C:\FILEOPS.COM'; for i in $(seq 100); do cat "$want.100"; done
    record 'C:\QUARVEN.COM'; record 'C:\H_MERV.INF'; } > "$want"
  cmp "$want" <(program_records "$SCENARIO_DIR/DATA/QUARVEN.DAT") || fail "the log of 10,000 opens differs (cmp above)"
}

# A disk as a user has it: every use is logged by the file's full name,
# whatever name the program gave DOS, at the moment of the call: a program
# started from its own directory by its bare name, documents named from
# there (a relative name, "..", "." and "..", a drive without a root), a
# short full name, and on an engine with a real SUBST a name through the
# substituted drive; opens and creates of devices (CON, NUL, PRN with a
# path and an extension) never. Then FOLDLOG folds the log and BRISDAL
# lists none of the files used, but the one never used. full_names_dos2:
# the same under DOS 2.11, which has no truename: the logger builds the
# full names from the current drive and directory itself.
scenario_full_names() {
  local dos2=() dos5=()
  if [ -n "${FULL_NAMES_DOS2:-}" ]; then
    engine_lacks freedos "set the DOS version it reports (DOSBox's VER SET)"
    dos2=('ver set 2 11') dos5=('ver set 5 0')
  fi
  access_drive
  mkdir -p "$SCENARIO_DIR/WP51/DOCS" "$SCENARIO_DIR/NC"
  cp "$DOS_BIN/FILEOPS.COM" "$SCENARIO_DIR/WP51/WP.COM"
  cp "$DOS_BIN/FILEOPS.COM" "$SCENARIO_DIR/NC/NC.COM"
  local name
  for name in WP51/DOCS/LETTER1.DOC WP51/DOCS/MEMO.DOC WP51/DOCS/UNUSED.DOC WP51/NOTES.TXT \
              WP51/README.TXT CONFIG.SYS AUTOEXEC.BAT; do
    echo "$name" > "$SCENARIO_DIR/$name"
  done
  # SUBST itself runs before the logger and after it (on a DOS it is a
  # program of its own, whose start would be logged).
  local subst_on=() subst_use=() subst_off=()
  if engine_cannot dosbox "undo a SUBST in truename (its SUBST mounts a drive of its own)" ||
     engine_cannot dosbox-x "undo a SUBST in truename (its SUBST mounts a drive of its own)" ||
     engine_cannot freedos "SUBST (its boot floppy has no SUBST.EXE)"; then
    :
  else
    subst_on=('SUBST E: C:\WP51') subst_off=('SUBST E: /D')
    subst_use=('E:' 'WP O:DOCS\MEMO.DOC O:E:\WP.COM > C:\OUT3.TXT' 'C:')
  fi
  scenario_batch "${dos2[@]}" "${subst_on[@]}" 'QUARVEN /Q' 'CD \WP51' \
    'WP O:DOCS\LETTER1.DOC O:..\CONFIG.SYS O:C:NOTES.TXT O:.\DOCS\..\README.TXT C:NUL O:CON O:DOCS\PRN.TXT > C:\OUT1.TXT' \
    'CD \' 'C:\NC\NC O:\AUTOEXEC.BAT > OUT2.TXT' "${subst_use[@]}" 'QUARVEN /Q /U' \
    "${subst_off[@]}" "$(snapshot LOG)" 'FOLDLOG > FOLD.TXT' 'BRISDAL *.* > FIND.TXT' "${dos5[@]}"
  scenario_run
  local used=('C:\WP51\WP.COM' 'C:\WP51\DOCS\LETTER1.DOC' 'C:\CONFIG.SYS' 'C:\WP51\NOTES.TXT'
              'C:\WP51\README.TXT' 'C:\NC\NC.COM' 'C:\AUTOEXEC.BAT')
  [ ${#subst_use[@]} -eq 0 ] || used+=('C:\WP51\WP.COM' 'C:\WP51\DOCS\MEMO.DOC' 'C:\WP51\WP.COM')
  grep -q '^C NUL CF=0 ' "$SCENARIO_DIR/OUT1.TXT" || fail "NUL was not created"
  grep -q '^O CON CF=0 ' "$SCENARIO_DIR/OUT1.TXT" || fail "CON was not opened"
  if ! grep -q '^O DOCS\\PRN.TXT CF=0 ' "$SCENARIO_DIR/OUT1.TXT"; then
    # MS-DOS and DOSBox 0.74 open the device; DOSBox-X finds no such file.
    [ "$DOS_ENGINE" != dosbox ] || fail "PRN was not opened"
    echo "$DOS_ENGINE opens no device for DOCS\\PRN.TXT (a path and an extension): nothing to log either way"
  fi
  # The log as the fold found it: the names above, then the removing
  # QUARVEN's start and its system file; the fold takes them all.
  expect_log SNAP/LOG "${used[@]}" 'C:\QUARVEN.COM' 'C:\H_MERV.INF'
  # The fold takes the shell's own records too (program_records).
  local shells
  shells=$(( $(wc -l < "$SCENARIO_DIR/SNAP/LOG") - $(program_records "$SCENARIO_DIR/SNAP/LOG" | wc -l) ))
  grep -qF "$(( ${#used[@]} + 2 + shells )) names folded into C:\\DATA\\DAVENOLK.DBF" "$SCENARIO_DIR/FOLD.TXT" ||
    fail "the fold did not take the log:"$'\n'"$(cat "$SCENARIO_DIR/FOLD.TXT")"
  local list=$SCENARIO_DIR/DATA/BRISDAL.TXT
  [ -f "$list" ] || fail "BRISDAL.TXT was not written"
  for name in "${used[@]}"; do
    tr -d '\r' < "$list" | sed 's/ *$//' | grep -qxF "$name" && fail "$name is used but listed as unused"
  done
  tr -d '\r' < "$list" | sed 's/ *$//' | grep -qxF 'C:\WP51\DOCS\UNUSED.DOC' ||
    fail "the unused document is not listed:"$'\n'"$(tr -d '\r' < "$list")"
}

scenario_full_names_dos2() { FULL_NAMES_DOS2=1 scenario_full_names; }

scenario_main "$@"
