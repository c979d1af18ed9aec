#!/usr/bin/env bash
# fold.sh SCENARIO: FOLDLOG.COM in DOSBox.
#
# same_as_host: FOLDLOG.COM against the host build on the same files.
# A log of 1,000 lines over 300 names (more index pages than the DOS build's
# page pool holds) with repeats, names of the small usage table (a deleted
# record, a duplicate, HITS of every odd form), a damaged line, end-of-file
# marks and an unfinished last line, beside a damaged usage index (deleted,
# and the fold goes on); FOLDLOG runs twice (the second drops the unfinished
# line). The table and the screen lines must be the host's, byte for byte.
#
# Environment: DOS_BIN as for every scenario, HOST_BIN = the directory of the
# host programs (build/host), FOLD_HOOKS = the host foldlog with test hooks.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

scenario_same_as_host() {
  scenario_new
  scenario_system_file
  cp "$(dirname "$0")/report/DAVENOLK.DBF" "$SCENARIO_DIR/DATA/"
  head -c 1024 /dev/zero | tr '\0' x > "$SCENARIO_DIR/DATA/DAVENOLK.NDX"
  local i name
  {
    for i in $(seq 0 999); do
      case $((i % 10)) in
        0) name='C:\DOS\EDIT.COM' ;;
        1) name='C:\OLD\GONE.EXE' ;;
        2) name="C:\\TOOLS\\$(( i % 7 == 0 ? 1 : 2 ))\\HALF.EXE" ;;
        *) name=$(printf 'C:\\APPS\\DIR%03d\\PROGRAM.EXE' $(( (i * 37) % 300 ))) ;;
      esac
      printf '%-50s\r\n' "$name"
      [ "$i" == 500 ] && printf 'Quarven terminated 03-16-1994\r\n\x1a'
    done
    printf '%-50s\r\n' 'C:\TOOLS\NEG.EXE' 'C:\TOOLS\HALF.EXE' 'C:\GAMES\DOOM.EXE' 'C:\COMMAND.COM'
    printf 'C:\\UNFINISHED'
  } > "$SCENARIO_DIR/DATA/QUARVEN.DAT"
  local host=$SCENARIO_DIR/host today foldlog=${HOST_BIN:?HOST_BIN must name build/host}/foldlog
  [ -x "$foldlog" ] || fail "no host program $foldlog"
  mkdir "$host"
  cp -r "$SCENARIO_DIR/DATA" "$SCENARIO_DIR/H_MERV.INF" "$host/"

  scenario_batch 'FOLDLOG' 'if errorlevel 1 echo EXIT CODE NOT 0' 'FOLDLOG'
  scenario_run -t 120
  today=$(date +%Y-%m-%d)
  for _ in 1 2; do
    DOSDRIVE_C=$host DOSCLOCK="$today 12:00:00" "$foldlog" | tr -d '\r'
  done > "$host/screen.txt"

  cmp "$SCENARIO_DIR/DATA/DAVENOLK.DBF" "$host/DATA/DAVENOLK.DBF" ||
    fail "the DOS build's table differs from the host build's"
  expect_screen < "$host/screen.txt"
  grep -qxF 'C:\DATA\DAVENOLK.NDX is damaged and deleted; BRISDAL builds it again.' "$SCENARIO_DIR/screen.txt" ||
    fail "no line for the damaged index"
  [ "$(ls "$SCENARIO_DIR/DATA")" == "DAVENOLK.DBF" ] || fail "left in the data directory: $(ls "$SCENARIO_DIR/DATA")"
}

# A usage table of wide records (the first three fields and 750 more
# characters, as a table from elsewhere may have), made by Perl's XBase:
# each record of it costs the disk more than its journal entry costs the
# pass's name index.
wide_table() {
  perl -MXBase -e '
    my $t = XBase->create(name => $ARGV[0],
      field_names => ["FILE_NAME", "HITS", "DATE", "NOTE1", "NOTE2", "NOTE3"],
      field_types => ["C", "N", "D", "C", "C", "C"],
      field_lengths => [50, 6, 8, 250, 250, 250], field_decimals => [0, 0, 0, 0, 0, 0]) or die XBase->errstr;
    $t->set_record(0, "C:\\OLD\\ONE.EXE", 3, "19940316", "a", "b", "c") or die $t->errstr;
    $t->close;' "$1.dbf" && mv "$1.dbf" "$1" || fail "XBase could not make the table"
}

# full_disk: the disk fills while the table grows (the journal is whole): the
# run says "Disk full. Run FOLDLOG again." and leaves the table longer than
# its header's records (DOSBox 0.74 keeps the piece of the record it could
# write, up to a cluster's end). Once space is freed, the next run finishes
# the fold from the journal: the table is the host build's after one
# uninterrupted fold, byte for byte, and nothing else is left.
scenario_full_disk() {
  scenario_new
  dos_file H_MERV.INF 'A:\DATA'
  local floppy=$SCENARIO_DIR/fl.img host=$SCENARIO_DIR/host i free today
  local foldlog=${HOST_BIN:?HOST_BIN must name build/host}/foldlog
  make_small_floppy_image "$floppy"
  mkdir -p "$host/DATA"
  dos_file host/H_MERV.INF 'C:\DATA'
  wide_table "$host/DATA/DAVENOLK.DBF"
  for i in $(seq 1 20); do printf '%-50s\r\n' "C:\\NEW\\FILE$i.EXE"; done > "$host/DATA/QUARVEN.DAT"
  flop mmd "$floppy" ::/DATA
  flop mcopy "$floppy" "$host/DATA/DAVENOLK.DBF" "$host/DATA/QUARVEN.DAT" ::/DATA/
  # Room for the pass's name index and the journal (17 KB), and 6 KB of the
  # 16 KB the table grows by.
  free=$(MTOOLS_SKIP_CHECK=1 mdir -i "$floppy" :: | sed -n 's/ bytes free//p' | tr -d ' ,')
  head -c $((free - 24 * 1024)) /dev/zero > "$SCENARIO_DIR/FILLER.BIN"
  flop mcopy "$floppy" "$SCENARIO_DIR/FILLER.BIN" ::/

  scenario_batch 'FOLDLOG'
  scenario_run -a "$floppy"
  expect_screen <<< 'A:\DATA\DAVENOLK.DBF: Disk full. Run FOLDLOG again.'
  if engine_cannot dosbox-x "give back a floppy image that a run left with a full disk (it comes back unchanged)"; then
    return
  fi
  flop mdel "$floppy" ::/FILLER.BIN
  scenario_batch 'FOLDLOG' 'if errorlevel 1 echo EXIT CODE NOT 0' 'FOLDLOG'
  scenario_run -a "$floppy"
  expect_screen <<< $'Nothing to fold.\nInterrupted fold finished.\nNothing to fold: A:\\DATA\\QUARVEN.DAT not found.'

  today=$(date +%Y-%m-%d)
  DOSDRIVE_C=$host DOSCLOCK="$today 12:00:00" "$foldlog" > /dev/null
  rm -f "$SCENARIO_DIR/DAVENOLK.DBF"
  flop mcopy "$floppy" ::/DATA/DAVENOLK.DBF "$SCENARIO_DIR/DAVENOLK.DBF"
  cmp "$SCENARIO_DIR/DAVENOLK.DBF" "$host/DATA/DAVENOLK.DBF" ||
    fail "the table after the full disk differs from one uninterrupted fold's"
  [ "$(MTOOLS_SKIP_CHECK=1 mdir -b -i "$floppy" ::/DATA)" == "::/DATA/DAVENOLK.DBF" ] ||
    fail "left in the data directory: $(MTOOLS_SKIP_CHECK=1 mdir -b -i "$floppy" ::/DATA)"
}

# left_over_work_file: a work file of exactly 13 KB (256 lines; 13 clusters
# of a 360 KB floppy, 26 of a 1.44 MB one) that a run cut short after its
# first pass left behind, its mark in the middle of a sector: the next run
# folds the rest from the mark, as the host build does (DOSBox 0.74 once
# read the first bytes after the mark from the start of their sector, after
# the fold had asked for the file's size).
scenario_left_over_work_file() {
  scenario_new
  dos_file H_MERV.INF 'A:\DATA'
  local floppy=$SCENARIO_DIR/fl.img host=$SCENARIO_DIR/host i today code
  local hooks=${FOLD_HOOKS:?FOLD_HOOKS must name the foldlog build with test hooks}
  make_small_floppy_image "$floppy"
  mkdir -p "$host/DATA"
  dos_file host/H_MERV.INF 'C:\DATA'
  for i in $(seq 1 256); do printf '%-50s\r\n' "C:\\APPS\\F$((i % 150)).EXE"; done > "$host/DATA/QUARVEN.DAT"
  today=$(date +%Y-%m-%d)
  # Passes of 100 distinct names; the 107th stop point is the end of the
  # first pass (the table made, the log taken, the journal written, closed,
  # its 100 records and header applied, deleted).
  code=0
  DOSDRIVE_C=$host DOSCLOCK="$today 12:00:00" FOLDSLOTS=100 FOLDSTOP=107 "$hooks" > /dev/null || code=$?
  [ "$code" == 110 ] || fail "the host run did not stop after its first pass (exit code $code)"
  [ "$(stat -c %s "$host/DATA/~QUARVEN.FLD")" == 13312 ] || fail "no work file of 13 KB"
  flop mmd "$floppy" ::/DATA
  flop mcopy "$floppy" "$host/DATA/DAVENOLK.DBF" "$host/DATA/~QUARVEN.FLD" ::/DATA/
  scenario_batch 'FOLDLOG'
  scenario_run -a "$floppy"
  DOSDRIVE_C=$host DOSCLOCK="$today 12:00:00" "$hooks" | tr -d '\r' | sed 's/C:\\DATA/A:\\DATA/' > "$host/screen.txt"
  expect_screen < "$host/screen.txt"
  if engine_cannot dosbox-x "give back a floppy image that a run changed"; then return; fi
  flop mcopy "$floppy" ::/DATA/DAVENOLK.DBF "$SCENARIO_DIR/DAVENOLK.DBF"
  cmp "$SCENARIO_DIR/DAVENOLK.DBF" "$host/DATA/DAVENOLK.DBF" || fail "the table differs from the host build's"
}

scenario_main "$@"
