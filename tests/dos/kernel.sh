#!/usr/bin/env bash
# kernel.sh SCENARIO: what only a real DOS kernel shows (FreeDOS under
# QEMU): critical errors raised through INT 24h. The DOSBox engines never
# raise one (a missing drive fails at once), so there the scenarios are
# skipped, saying why.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

# A usage table of the names given, in DIR/DAVENOLK.DBF.
usage_table() {
  local dir=$1
  shift
  printf '%s\n' "$@" | perl "$SCENARIO_HERE/../bench/usage_table.pl" "$dir/DAVENOLK.DBF" ||
    fail "usage_table.pl failed"
}

# critical_errors: the data directory on a write-protected floppy: MORWINGE
# and BRISDAL say they cannot create their report and list, with no Abort,
# Retry question (they answer DOS's critical error themselves), and the
# floppy is unchanged. Then A:, the boot drive whose root the programs search
# first for the system file, holds no disk: they find it on C: without a
# question and run as usual.
scenario_critical_errors() {
  engine_lacks dosbox "raise a critical error (a write-protected or empty drive fails at once)"
  engine_lacks dosbox-x "raise a critical error (a write-protected or empty drive fails at once)"
  scenario_new
  dos_file H_MERV.INF 'A:\DATA'
  mkdir -p "$SCENARIO_DIR/APPS" "$SCENARIO_DIR/T"
  : > "$SCENARIO_DIR/APPS/IDLE.EXE"
  usage_table "$SCENARIO_DIR/T" 'C:\APPS\USED.EXE'
  local floppy=$SCENARIO_DIR/fl.img
  make_floppy_image "$floppy"
  flop mmd "$floppy" ::/DATA
  flop mcopy "$floppy" "$SCENARIO_DIR/T/DAVENOLK.DBF" ::/DATA/
  cp "$floppy" "$SCENARIO_DIR/before.img"
  scenario_batch 'MORWINGE /N' 'BRISDAL *.EXE'
  FREEDOS_FLOPPY=read-only scenario_run -t 40 -a "$floppy"
  expect_screen <<'EOT'

Morwinge v1.08 - Copyright (c) 1994 Davenolk Software
  Unable to create file A:\DATA\STATS.TXT

Brisdal v1.08 - Copyright (c) 1994 Davenolk Software
Scanning disk...
  Unable to create file A:\DATA\BRISDAL.EX_
EOT
  cmp -s "$floppy" "$SCENARIO_DIR/before.img" || fail "the write-protected floppy changed"

  dos_file H_MERV.INF 'C:\DATA'
  mkdir -p "$SCENARIO_DIR/DATA"
  cp "$SCENARIO_DIR/T/DAVENOLK.DBF" "$SCENARIO_DIR/DATA/"
  scenario_batch 'MORWINGE /N' 'BRISDAL *.EXE'
  FREEDOS_FLOPPY=none scenario_run -t 40
  expect_screen <<'EOT'

Morwinge v1.08 - Copyright (c) 1994 Davenolk Software
C:\DATA\STATS.TXT Created...  1 entries sorted by file name.

Brisdal v1.08 - Copyright (c) 1994 Davenolk Software
C:\DATA\BRISDAL.EX_ created.
Files found:      1   Unused:      1   Unused bytes:             0
EOT
  [ "$(tr -d '\r' < "$SCENARIO_DIR/DATA/BRISDAL.EX_" | sed 's/ *$//')" == 'C:\APPS\IDLE.EXE' ] ||
    fail "the unused list differs: $(cat "$SCENARIO_DIR/DATA/BRISDAL.EX_")"
}

scenario_main "$@"
