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
# host programs (build/host).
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

scenario_main "$@"
