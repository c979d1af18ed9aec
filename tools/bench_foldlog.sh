#!/usr/bin/env bash
# Benchmark of the fold: build/host/foldlog folding an access log of N
# records into a new usage table, side by side with the same count done by
# the shell's tools on the same log (cut -c1-50 | LC_ALL=C sort | uniq -c);
# wall seconds (best of 3) and peak resident KB of each.
#   tools/bench_foldlog.sh [BUILD_DIR] [DISTINCT] [RECORDS...]
#       (defaults: build, 50000, 10000 100000 1000000)
# Then FOLDLOG.COM in DOSBox at a fixed cycle count (DOS_CYCLES, default
# 20000) folding DOS_RECORDS (default 10000) records of DISTINCT names into
# a new table: emulated time (tools/dosbox/emulated-ms.sh, the mean of
# DOS_RUNS runs, default 2; DOS_RECORDS= leaves DOS out).
# Needs: perl, /usr/bin/time (Debian package "time"), dosbox.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
distinct=${2:-50000}
shift 2 || shift $# || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(10000 100000 1000000)

foldlog="$build/host/foldlog"
[ -x "$foldlog" ] || { echo "no $foldlog: build first" >&2; exit 1; }
work="$(mktemp -d /tmp/bench_foldlog.XXXXXX)"
trap 'rm -rf "$work"' EXIT

. "$here/bench/measure.sh"

drive="$work/c"
usage="$drive/USAGE"
mkdir -p "$usage"
printf 'C:\\USAGE\r\n' >"$drive/H_MERV.INF"
# A fresh data directory with the log in place: no table yet.
fresh() {
    rm -f "$usage"/*
    cp "$work/log" "$usage/QUARVEN.DAT"
}

printf '%-8s %10s %10s %8s %10s %10s %8s\n' records foldlog_s tools_s vs_tools foldlog_KB tools_KB names
for n in "${counts[@]}"; do
    perl "$here/bench/make_log.pl" "$n" "$distinct" "$work/log"
    read -r fs fk < <(DOSDRIVE_C="$drive" DOSCLOCK='1994-03-16 08:00:00' measure fresh "$foldlog")
    names=$(($(stat -c %s "$usage/DAVENOLK.DBF") / 65))
    read -r ts tk < <(measure true sh -c "cut -c1-50 '$work/log' | LC_ALL=C sort | uniq -c")
    awk -v n="$n" -v f="$fs" -v t="$ts" -v fk="$fk" -v tk="$tk" -v m="$names" \
        'BEGIN { printf "%-8d %10.3f %10.3f %7.2fx %10d %10d %8d\n", n, f, t, f / t, fk, tk, m }'
done
echo "(goal: foldlog at most 1.5x the tools on 1,000,000 records; names: about the records in the table)"

# ----------------------------------------------------------------- DOS
com="$build/dos/FOLDLOG.COM"
dos_records=${DOS_RECORDS-10000}
if [ -z "$dos_records" ] || [ ! -f "$com" ] || ! command -v dosbox >/dev/null; then
    echo "dos: skipped"
    exit 0
fi
echo "dos: FOLDLOG.COM, DOSBox cycles=fixed ${DOS_CYCLES:-20000}, core=normal, emulated time, mean of ${DOS_RUNS:-2}"
for n in $dos_records; do
    dos="$work/dos$n"
    dos_drive "$dos" "$com"
    perl "$here/bench/make_log.pl" "$n" "$distinct" "$dos/LOG"
    # Each run folds the same log into a new table.
    printf 'DEL C:\\USAGE\\*.*\r\nCOPY C:\\LOG C:\\USAGE\\QUARVEN.DAT > NUL\r\nFOLDLOG > NUL\r\n' >"$dos/FOLD.BAT"
    copy_ms=$("$here/dosbox/emulated-ms.sh" "$build" "$dos" "${DOS_CYCLES:-20000}" 'CALL FOLD.BAT' "${DOS_RUNS:-2}")
    names=$(($(stat -c %s "$dos/USAGE/DAVENOLK.DBF") / 65))
    printf '  %8d records %8d ms (%d names in the table)\n' "$n" "$copy_ms" "$names"
done
