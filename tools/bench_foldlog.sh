#!/usr/bin/env bash
# Benchmark of the fold: build/host/foldlog folding an access log of N
# records into a new usage table, side by side with the same count done by
# the shell's tools on the same log (cut -c1-50 | LC_ALL=C sort | uniq -c):
# PAIRS pairs of runs, one of each right after the other, the medians and
# the median of the pairs' ratios; peak resident KB of each (best of 3);
# from a full system-call trace, the table record writes per name and the
# page reads and writes of the pass's name index.
#   tools/bench_foldlog.sh [BUILD_DIR] [DISTINCT] [RECORDS...]
#       (defaults: build, 100000, 10000 100000 1000000; PAIRS=5 in the environment)
# Then FOLDLOG.COM in DOSBox at a fixed cycle count (DOS_CYCLES, default
# 20000) folding DOS_RECORDS (default 10000) records of DISTINCT names into
# a new table: emulated time (tools/dosbox/emulated-ms.sh, the mean of
# DOS_RUNS runs, default 2; DOS_RECORDS= leaves DOS out).
# Needs: perl, strace, /usr/bin/time (Debian package "time"), dosbox.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
distinct=${2:-100000}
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

pairs=${PAIRS:-5}
printf '%-8s %10s %10s %8s %10s %10s %8s %10s %10s %10s\n' records foldlog_s tools_s vs_tools foldlog_KB \
    tools_KB names writes/nm ndx_reads ndx_writes
for n in "${counts[@]}"; do
    perl "$here/bench/make_log.pl" "$n" "$distinct" "$work/log"
    export DOSDRIVE_C="$drive" DOSCLOCK='1994-03-16 08:00:00'
    read -r fs ts ratio < <(paired "$pairs" "'$foldlog'" "cut -c1-50 '$work/log' | LC_ALL=C sort | uniq -c" \
        "rm -f '$usage'/*; cp '$work/log' '$usage/QUARVEN.DAT'")
    read -r _ fk < <(measure fresh "$foldlog")
    names=$(($(stat -c %s "$usage/DAVENOLK.DBF") / 65))
    read -r _ tk < <(measure true sh -c "cut -c1-50 '$work/log' | LC_ALL=C sort | uniq -c")
    fresh
    strace -f -o "$work/trace" "$foldlog" >/dev/null 2>&1
    unset DOSDRIVE_C DOSCLOCK
    # Descriptors by the names they were opened with.
    read -r writes reads pages < <(awk '
        /openat\(.*DAVENOLK.DBF"/ { sub(/.*= /, ""); table[$0] = 1 }
        /openat\(.*~FOLDLOG.NDX"/ { sub(/.*= /, ""); ndx[$0] = 1 }
        /pwrite64\(/ { fd = $0; sub(/.*pwrite64\(/, "", fd); sub(/,.*/, "", fd); if (fd in table && / 65, /) ++w; if (fd in ndx) ++nw }
        /pread64\(/ { fd = $0; sub(/.*pread64\(/, "", fd); sub(/,.*/, "", fd); if (fd in ndx) ++nr }
        /close\(/ { fd = $0; sub(/.*close\(/, "", fd); sub(/\).*/, "", fd); delete table[fd]; delete ndx[fd] }
        END { printf "%d %d %d\n", w, nr, nw }' "$work/trace")
    awk -v n="$n" -v f="$fs" -v t="$ts" -v r="$ratio" -v fk="$fk" -v tk="$tk" -v m="$names" -v w="$writes" \
        -v nr="$reads" -v nw="$pages" \
        'BEGIN { printf "%-8d %10.3f %10.3f %7.2fx %10d %10d %8d %10.2f %10d %10d\n", n, f, t, r, fk, tk, m, w / m, nr, nw }'
done
echo "(goal: foldlog at most 1.5x the tools on 1,000,000 records of 100,000 names, peak 16 MB; names: the records in the table)"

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
