#!/usr/bin/env bash
# Benchmark of the resident logger: what one logged open costs, in DOSBox at
# a fixed cycle count, and how much memory the resident copy keeps.
#   tools/bench_quarven.sh [BUILD_DIR] [OTHER_QUARVEN.COM]
# FILEOPS (BUILD_DIR/dos/FILEOPS.COM) opens and closes DOS_OPENS files
# (default 10000, 100 names in turn) DOS_RUNS times (default 3) without a
# logger, then with BUILD_DIR's QUARVEN.COM resident, then (when given)
# with another build's QUARVEN.COM, all in one DOSBox run, each timed by
# TICKS: the cost per logged open is the difference over the opens. At a
# fixed cycle count (DOS_CYCLES, default 20000; core=normal) the emulated
# clock counts the instructions run, whatever the machine's load; a tick
# is 55 ms, so each figure is good to 55 ms over DOS_RUNS x DOS_OPENS opens.
# Every fourth logged open also writes four records to QUARVEN.DAT: the
# cost is the mean over both kinds. The resident size is MEMPROBE's block
# of QUARVEN (PSP included).
# Goals: at most 3,200 bytes resident; at most 1.3 times the cost of the
# logger before it logged full names (74 us at 20,000 cycles).
# Needs: dosbox.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
other=${2:-}
cycles=${DOS_CYCLES:-20000} opens=${DOS_OPENS:-10000} runs=${DOS_RUNS:-3}
for com in QUARVEN FILEOPS MEMPROBE TICKS SCRDUMP; do
  [ -f "$build/dos/$com.COM" ] || { echo "no $build/dos/$com.COM: build first" >&2; exit 1; }
done
work="$(mktemp -d /tmp/bench_quarven.XXXXXX)"
trap 'rm -rf "$work"' EXIT
cp "$build"/dos/{QUARVEN,FILEOPS,MEMPROBE,TICKS,SCRDUMP}.COM "$work/"
mkdir -p "$work/DATA" "$work/LOAD" "$work/OTHER"
for i in $(seq -w 0 99); do : > "$work/LOAD/F$i.TXT"; done
printf 'C:\\DATA\r\n' > "$work/H_MERV.INF"
[ -z "$other" ] || cp "$other" "$work/OTHER/QUARVEN.COM"

# One timed block: TICKS, the opens DOS_RUNS times, TICKS.
timed() {
  printf 'TICKS C:\\TICKS.TXT\r\n'
  for _ in $(seq "$runs"); do printf 'FILEOPS N:%s:C:\\LOAD\\F##.TXT > NUL\r\n' "$opens"; done
  printf 'TICKS C:\\TICKS.TXT\r\n'
}
# A logger resident for one timed block, its memory block noted first.
with_logger() {
  printf '%s /Q\r\nMEMPROBE > C:\\%s.MEM\r\n' "$1" "$2"
  timed
  printf '%s /Q /U\r\n' "$1"
}
{
  printf '@echo off\r\n'
  timed
  with_logger QUARVEN NEW
  [ -z "$other" ] || with_logger 'OTHER\QUARVEN' OTHER
} > "$work/RUN.BAT"
rm -f "$work/TICKS.TXT"
"$here/dosbox/dosbox-run.sh" -t 1800 -c "$cycles" "$work" > /dev/null

# Milliseconds of each timed block, in order.
mapfile -t ms < <(tr -d '\r' < "$work/TICKS.TXT" | awk '
  NR % 2 == 1 { a = $1 } NR % 2 == 0 { b = $1; if (b < a) b += 1573040; printf "%.0f\n", (b - a) * 54.925 }')
total=$((runs * opens))
block() { tr -d '\r' < "$work/$1.MEM" | awk '$1 == "MCB" && $5 == "QUARVEN" && $3 != "0000" { print $4; exit }'; }
printf 'DOSBox at %s cycles, %s opens (%s x %s)\n' "$cycles" "$total" "$runs" "$opens"
printf '%-22s %10s %12s %16s\n' logger ms us_per_open resident_bytes
printf '%-22s %10s %12s %16s\n' none "${ms[0]}" "$(awk -v t="${ms[0]}" -v n="$total" 'BEGIN { printf "%.1f", t * 1000 / n }')" -
show() {
  local name=$1 t=$2 mem=$3
  printf '%-22s %10s %12s %16s\n' "$name" "$t" \
    "$(awk -v t="$t" -v b="${ms[0]}" -v n="$total" 'BEGIN { printf "+%.1f", (t - b) * 1000 / n }')" "$(block "$mem")"
}
show "QUARVEN ($(basename "$build"))" "${ms[1]}" NEW
[ -z "$other" ] || show "QUARVEN (other)" "${ms[2]}" OTHER
