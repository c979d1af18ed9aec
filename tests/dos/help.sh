#!/usr/bin/env bash
# help.sh SCENARIO: the usage texts of BRISDAL, MORWINGE and FOLDLOG in DOS.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

BRISDAL_BANNER='Brisdal v1.08 - Copyright (c) 1994 Davenolk Software'
MORWINGE_BANNER='Morwinge v1.08 - Copyright (c) 1994 Davenolk Software'
BRISDAL_USAGE='
  Usage:      BRISDAL [d:][pattern]
              d:      - drive to walk, C: when none is given
              pattern - files to look at, *.* when none is given
  Output:     the files no program has used, in BRISDAL.<ext> in the data
              directory: BRISDAL.EX_ for *.EXE, .C_M for *.COM, .B_T for
              *.BAT, .TXT for *.*; one list per extension, whatever the drive.
              Esc stops the walk.'
MORWINGE_USAGE='
  Usage:      MORWINGE [/N | /A | /D]
              /N - by file name (the default)
              /A - by number of accesses, most first
              /D - by last access date, newest first
  Output:     STATS.TXT in the data directory, written anew: every file of
              the usage table with its accesses and last access date.'
FOLDLOG_USAGE='
  Usage:      FOLDLOG
              folds the access log QUARVEN.DAT into the usage table
              DAVENOLK.DBF (made when missing), both in the data directory.
              Safe to cut short: the next FOLDLOG finishes the work.'

# Every file of the data directory: name, size and bytes.
data_files() {
  (cd "$SCENARIO_DIR/DATA" && find . -type f -printf '%p %s\n' | sort && find . -type f -exec md5sum {} + | sort)
}

# Each "PROGRAM tail|screen" case runs on a cleared screen, which is dumped
# to S<n>.TXT; the screen must be the case's, the exit code 0, and no file of
# the data directory may have changed.
scenario_switch_tails() {
  scenario_new
  scenario_system_file
  cp "$(dirname "$0")/report/DAVENOLK.DBF" "$SCENARIO_DIR/DATA/"
  printf '%-50s\r\n' 'C:\GAMES\TETRIS.EXE' > "$SCENARIO_DIR/DATA/QUARVEN.DAT"
  printf 'an earlier report\r\n' > "$SCENARIO_DIR/DATA/STATS.TXT"
  printf 'an earlier list\r\n' > "$SCENARIO_DIR/DATA/BRISDAL.EX_"
  local brisdal="
$BRISDAL_BANNER
$BRISDAL_USAGE"
  local morwinge="
$MORWINGE_BANNER
$MORWINGE_USAGE"
  local cases=(
    "BRISDAL /?|$brisdal"
    "BRISDAL -?|$brisdal"
    "BRISDAL /h|$brisdal"
    "BRISDAL -h|$brisdal"
    "BRISDAL --help|$brisdal"
    "BRISDAL ?|$brisdal"
    "BRISDAL D:*.EXE /?|$brisdal"
    "BRISDAL /W|
$BRISDAL_BANNER
Invalid switch specified: /W
$BRISDAL_USAGE"
    "BRISDAL *.exe /x|
$BRISDAL_BANNER
Invalid switch specified: /X
$BRISDAL_USAGE"
    "MORWINGE /?|$morwinge"
    "MORWINGE -?|$morwinge"
    "MORWINGE /H|$morwinge"
    "MORWINGE ?|$morwinge"
    "MORWINGE /A /?|$morwinge"
    "FOLDLOG /?|$FOLDLOG_USAGE"
    "FOLDLOG -h|$FOLDLOG_USAGE"
    "FOLDLOG --HELP|$FOLDLOG_USAGE"
    "FOLDLOG ?|$FOLDLOG_USAGE"
  )
  local batch=() i
  for i in "${!cases[@]}"; do
    batch+=(cls "${cases[$i]%%|*}" 'if errorlevel 1 echo EXIT CODE NOT 0' "SCRDUMP S$i.TXT")
  done
  scenario_batch "${batch[@]}"
  local before
  before=$(data_files)
  scenario_run
  for i in "${!cases[@]}"; do
    local want got
    want=${cases[$i]#*|}
    [ -f "$SCENARIO_DIR/S$i.TXT" ] || fail "no screen dump after ${cases[$i]%%|*}"
    got=$(tr -d '\r' < "$SCENARIO_DIR/S$i.TXT" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}')
    [ "$got" == "$want" ] ||
      fail "${cases[$i]%%|*}: screen differs (- expected, + shown):"$'\n'"$(diff -u <(echo "$want") <(echo "$got") | tail -n +3)"
  done
  [ "$(data_files)" == "$before" ] ||
    fail "the data directory changed:"$'\n'"$(diff <(echo "$before") <(data_files))"
}

scenario_main "$@"
