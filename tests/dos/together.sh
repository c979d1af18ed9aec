#!/usr/bin/env bash
# together.sh SCENARIO: the programs' locks of the data directory in DOSBox.
#
# lock_refused: DOSBox has no SHARE, so it refuses the lock call (error 1,
# invalid function), as a single-tasking DOS does; the programs then go on
# without locks: FOLDLOG folds (twice, the second time with no log),
# BRISDAL builds the index and lists the unused file, MORWINGE reports, and
# none of them waits. DOSBox-X grants the locks (as MS-DOS with SHARE
# loaded does): there the refusal is named as that engine's limit, and the
# programs are checked to run the same with their locks granted.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

scenario_lock_refused() {
  scenario_new
  scenario_system_file
  mkdir -p "$SCENARIO_DIR/APPS"
  : > "$SCENARIO_DIR/APPS/USED.EXE"
  : > "$SCENARIO_DIR/APPS/IDLE.EXE"
  printf '%-50s\r\n' 'C:\APPS\USED.EXE' 'C:\APPS\USED.EXE' 'C:\DOS\EDIT.COM' > "$SCENARIO_DIR/DATA/QUARVEN.DAT"
  scenario_batch 'LOCKPRB H_MERV.INF > LOCK.TXT' 'FOLDLOG > FOLD.TXT' 'BRISDAL *.EXE > FIND.TXT' \
    'MORWINGE /A > REPORT.TXT' 'FOLDLOG >> FOLD.TXT'
  scenario_run -t 120

  local answer=1
  engine_cannot dosbox-x "refuse a region lock: it grants them, as a DOS with SHARE does" && answer=0
  expect_file LOCK.TXT <<END
LOCK $answer
UNLOCK $answer
END
  expect_file FOLD.TXT <<'END'
3 names folded into C:\DATA\DAVENOLK.DBF, 2 new records.
DAVENOLK.DBF created.
Nothing to fold: C:\DATA\QUARVEN.DAT not found.
END
  local out
  for out in FIND.TXT REPORT.TXT; do
    ! grep -q Waiting "$SCENARIO_DIR/$out" || fail "$out: a program waited"
  done
  grep -q 'C:\\DATA\\BRISDAL.EX_ created\.' "$SCENARIO_DIR/FIND.TXT" || fail "BRISDAL did not finish: $(cat "$SCENARIO_DIR/FIND.TXT")"
  printf '%-80s\r\n' 'C:\APPS\IDLE.EXE' | cmp - "$SCENARIO_DIR/DATA/BRISDAL.EX_" || fail "unused list differs"
  [ -f "$SCENARIO_DIR/DATA/DAVENOLK.NDX" ] || fail "no usage index"
  grep -q 'C:\\APPS\\USED.EXE  *2    ' "$SCENARIO_DIR/DATA/STATS.TXT" || fail "STATS.TXT: $(cat "$SCENARIO_DIR/DATA/STATS.TXT")"
  grep -q 'Created\.\.\.  *2 entries' "$SCENARIO_DIR/REPORT.TXT" || fail "MORWINGE did not finish: $(cat "$SCENARIO_DIR/REPORT.TXT")"
}

# lock_held: under SHARE another program (LOCKPRB /R, resident with the
# system file open in compatibility mode) holds the whole data directory,
# as a fold does. The lock calls are granted under SHARE; BRISDAL and
# QUARVEN's lookup still open the system file beside that open (the
# compatibility-mode opens the design relies on); BRISDAL says once that it
# waits, and the Escape pressed before it ends the wait: no list is written.
# QUARVEN logs meanwhile.
scenario_lock_held() {
  engine_lacks dosbox "load SHARE (it has no region locks: lock_refused)"
  engine_lacks dosbox-x "load SHARE (it grants region locks without holding them against another program)"
  export FREEDOS_START=SHARE
  scenario_new
  scenario_system_file
  mkdir -p "$SCENARIO_DIR/APPS"
  : > "$SCENARIO_DIR/APPS/IDLE.EXE"
  printf '%-50s\r\n' 'C:\APPS\IDLE.EXE' > "$SCENARIO_DIR/DATA/QUARVEN.DAT"
  scenario_batch 'LOCKPRB H_MERV.INF > LOCK.TXT' 'FOLDLOG > FOLD.TXT' 'LOCKPRB /R H_MERV.INF' 'QUARVEN /Q' \
    'KEYSTUF 011B' 'BRISDAL *.EXE' 'echo next' 'QUARVEN /Q /U'
  scenario_run
  expect_file LOCK.TXT <<'END'
LOCK 0
UNLOCK 0
END
  expect_screen <<'EOT'
HELD 0

Brisdal v1.08 - Copyright (c) 1994 Davenolk Software
Scanning disk...
Waiting for another program using C:\DATA ...
next
EOT
  [ ! -e "$SCENARIO_DIR/DATA/BRISDAL.EX_" ] || fail "BRISDAL wrote its list after Escape"
  expect_file FOLD.TXT <<'END'
1 name folded into C:\DATA\DAVENOLK.DBF, 1 new record.
DAVENOLK.DBF created.
END
  # The logger under SHARE: BRISDAL's start and its opens of the system
  # file (the lookup's and the lock's, beside LOCKPRB's), then the removing
  # copy's start and its lookup.
  local logged
  logged=$(program_records "$SCENARIO_DIR/DATA/QUARVEN.DAT" | tr -d '\r' | sed 's/ *$//' | tr '\n' ' ')
  [ "$logged" == 'C:\KEYSTUF.COM C:\BRISDAL.COM C:\H_MERV.INF C:\H_MERV.INF C:\QUARVEN.COM C:\H_MERV.INF ' ] ||
    fail "QUARVEN.DAT under SHARE holds: $logged"
}

scenario_main "$@"
