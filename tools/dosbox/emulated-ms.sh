#!/usr/bin/env bash
# emulated-ms.sh BUILD_DIR DIR CYCLES COMMAND [TIMES]
#
# Runs COMMAND (one DOS command line) TIMES times (default 1) from
# C:\RUN.BAT in DOSBox on DIR at core=normal and a fixed cycle count,
# between two TICKS calls, and prints the emulated milliseconds one run
# took (BIOS ticks x 54.925 ms, over TIMES: a tick is 55 ms, so short runs
# want several): at fixed cycles the emulated clock counts the instructions
# run, whatever the machine's load. TICKS.COM and SCRDUMP.COM are copied
# from BUILD_DIR/dos.
set -euo pipefail
[ $# -eq 4 ] || [ $# -eq 5 ] || { echo "usage: $0 BUILD_DIR DIR CYCLES COMMAND [TIMES]" >&2; exit 2; }
here="$(cd "$(dirname "$0")" && pwd)"
build=$1 dir=$2 cycles=$3 command=$4 times=${5:-1}
cp "$build/dos/TICKS.COM" "$build/dos/SCRDUMP.COM" "$dir/"
rm -f "$dir/TICKS.TXT"
{
  printf 'TICKS TICKS.TXT\r\n'
  for _ in $(seq "$times"); do printf '%s\r\n' "$command"; done
  printf 'TICKS TICKS.TXT\r\n'
} >"$dir/RUN.BAT"
"$here/dosbox-run.sh" -t 1800 -c "$cycles" "$dir" >/dev/null
tr -d '\r' <"$dir/TICKS.TXT" | awk -v n="$times" 'NR == 1 { a = $1 } NR == 2 { b = $1 }
    END { if (NR != 2) exit 1; if (b < a) b += 1573040; printf "%.0f\n", (b - a) * 54.925 / n }'
