#!/usr/bin/env bash
# startup.sh SCENARIO: the start-up that every .COM file shares.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

# Started in a memory block smaller than 64 KB (FILEOPS takes the rest of
# DOS memory first), every program says "Not enough memory" and ends
# without writing past the file it was loaded from: DOS's memory chain and
# its free memory afterwards are what they were before. In a block a
# little bigger than 64 KB the same start-up goes on to the program.
scenario_short_block() {
  scenario_new
  scenario_system_file 'C:\DATA'
  local p run=('MEMPROBE > M1.TXT')
  for p in QUARVEN BRISDAL MORWINGE FOLDLOG; do run+=("FILEOPS M:60 X:C:\\$p.COM > $p.TXT"); done
  run+=('FILEOPS M:66 X:C:\HELLO.COM > HELLO.TXT' 'MEMPROBE > M2.TXT')
  scenario_batch "${run[@]}"
  scenario_run
  # What the program printed, then FILEOPS's line for the Exec.
  for p in QUARVEN BRISDAL MORWINGE FOLDLOG; do
    [ "$(tr -d '\r' < "$SCENARIO_DIR/$p.TXT" | sed 's/ AX=.*//')" == "Not enough memory"$'\n'"X C:\\$p.COM CF=0" ] ||
      fail "$p in a short block:"$'\n'"$(cat "$SCENARIO_DIR/$p.TXT")"
  done
  [ "$(tr -d '\r' < "$SCENARIO_DIR/HELLO.TXT" | sed 's/ AX=.*//')" == "Hello through DOS"$'\n'"X C:\\HELLO.COM CF=0" ] ||
    fail "HELLO in a block over 64 KB:"$'\n'"$(cat "$SCENARIO_DIR/HELLO.TXT")"
  expect_screen <<< 'Hello through the BIOS'
  # The chain by segment, owner and size (a free block keeps the name of
  # the last program that had it).
  local before after
  before=$(awk '{ print $1, $2, $3, $4 }' "$SCENARIO_DIR/M1.TXT")
  after=$(awk '{ print $1, $2, $3, $4 }' "$SCENARIO_DIR/M2.TXT")
  [ "$before" == "$after" ] || fail "DOS memory differs after the runs:"$'\n'"$(diff <(echo "$before") <(echo "$after"))"
}

scenario_main "$@"
