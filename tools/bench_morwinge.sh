#!/usr/bin/env bash
# Benchmark of the usage report: build/host/morwinge in each order, side by
# side with GNU sort over the same records as text lines (PAIRS pairs of
# runs, default 5, one of each right after the other: the medians and the
# median of the pairs' ratios), and with Xbase64 building the same index key
# by key and walking it (best of 3); peak memory of each; how morwinge's time
# grows from one count to the next; for /N the system calls per record from
# a full trace; and the host calls alone that a report over a table too big
# for memory cannot do without (tools/bench/report_calls.cpp: one record
# read and one write per report line), paired with sort in the same way.
#   tools/bench_morwinge.sh [BUILD_DIR] [RECORDS...]
#       (default: build 10000 100000 1000000)
# Goals: /N at most 3.5x sort at 100,000 and 1,000,000 records, growing at
# most x12 per x10 records; peak memory at most 16 MB (16384 KB) at every count.
# Then MORWINGE.COM /N in DOSBox at a fixed cycle count (DOS_CYCLES, default
# 20000) on DOS_RECORDS (default "1000 10000") records: emulated time and
# its growth (tools/dosbox/emulated-ms.sh; DOS_RECORDS= leaves DOS out).
# Needs: perl, libxbase64-dev, g++, strace, /usr/bin/time (Debian package "time"), dosbox.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(10000 100000 1000000)

morwinge="$build/host/morwinge"
[ -x "$morwinge" ] || { echo "no $morwinge: build first" >&2; exit 1; }
work="$(mktemp -d /tmp/bench_morwinge.XXXXXX)"
trap 'rm -rf "$work"' EXIT
xbase="$work/xbase64_report"
g++ -O2 -o "$xbase" "$here/bench/xbase64_report.cpp" -lxbase64
calls="$work/report_calls"
g++ -O2 -o "$calls" "$here/bench/report_calls.cpp"

. "$here/bench/measure.sh"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else printf "-" }'; }

pairs=${PAIRS:-5}
printf '%-8s %-6s %10s %10s %8s %10s %8s %8s %10s %10s %10s\n' records order \
    morwinge_s sort_s vs_sort xbase64_s vs_xb growth morwinge_KB sort_KB xbase64_KB
declare -A previous
for n in "${counts[@]}"; do
    drive="$work/c$n"
    mkdir -p "$drive/USAGE"
    printf 'C:\\USAGE\r\n' >"$drive/H_MERV.INF"
    perl "$here/bench/make_table.pl" "$n" "$drive/USAGE/DAVENOLK.DBF" "$work/lines$n.txt"
    for order in N A D; do
        case $order in
            N) field=FILE_NAME; walk=forward; keys='-k1,1' ;;
            A) field=HITS; walk=backward; keys='-k2,2nr' ;;
            D) field=DATE; walk=backward; keys='-k3,3r' ;;
        esac
        sort_line="LC_ALL=C sort -s -t '|' $keys -o '$work/s.txt' '$work/lines$n.txt'"
        read -r ms ss r < <(paired "$pairs" "DOSDRIVE_C='$drive' '$morwinge' /$order" "$sort_line")
        read -r _ mk < <(DOSDRIVE_C="$drive" measure true "$morwinge" "/$order")
        read -r _ sk < <(measure true sh -c "$sort_line")
        read -r xs xk < <(cd "$drive/USAGE" && measure true "$xbase" DAVENOLK.DBF "$work/X.NDX" "$field" "$walk" "$work/x.txt")
        printf '%-8s %-6s %10s %10s %7.2fx %10s %8s %8s %10s %10s %10s\n' "$n" "/$order" "$ms" "$ss" "$r" \
            "$xs" "$(ratio "$ms" "$xs")" "$(ratio "$ms" "${previous[$order]:-0}")" "$mk" "$sk" "$xk"
        previous[$order]=$ms
    done
    lines=$(wc -l <"$work/lines$n.txt")  # the active records: one report line each
    DOSDRIVE_C="$drive" strace -f -o "$work/trace" "$morwinge" /N >/dev/null 2>&1
    per_record=$(awk -v n="$n" '{ sub(/^[0-9]+ +/, ""); k = $0; sub(/\(.*/, "", k); c[k]++ }
        END { printf "pread %.2f, pwrite %.2f, all calls %.2f", c["pread64"] / n, c["pwrite64"] / n, NR / n }' "$work/trace")
    read -r cs ss r < <(paired "$pairs" "'$calls' '$drive/USAGE/DAVENOLK.DBF' $lines '$work/calls.txt'" \
        "LC_ALL=C sort -s -t '|' -k1,1 -o '$work/s.txt' '$work/lines$n.txt'")
    echo "         ($n records, $lines report lines; /N per record: $per_record;" \
        "one read and one write per line alone: $cs s, ${r}x sort)"
done

# ----------------------------------------------------------------- DOS
com="$build/dos/MORWINGE.COM"
dos_records=${DOS_RECORDS-1000 10000}
if [ -z "$dos_records" ] || [ ! -f "$com" ] || ! command -v dosbox >/dev/null; then
    echo "dos: skipped"
    exit 0
fi
echo "dos: MORWINGE.COM /N, DOSBox cycles=fixed ${DOS_CYCLES:-20000}, core=normal, emulated time"
dos_previous=""
for n in $dos_records; do
    dos="$work/dos$n"
    dos_drive "$dos" "$com"
    perl "$here/bench/make_table.pl" "$n" "$dos/USAGE/DAVENOLK.DBF" "$work/doslines.txt"
    # Several runs in one session below a second each: a tick is 55 ms.
    times=$(((20000 + n - 1) / n)); [ "$times" -gt 10 ] && times=10
    ms=$("$here/dosbox/emulated-ms.sh" "$build" "$dos" "${DOS_CYCLES:-20000}" 'MORWINGE /N' "$times")
    growth=""
    [ -n "$dos_previous" ] && growth=$(awk -v a="$ms" -v b="$dos_previous" 'BEGIN { printf "  x%.1f", a / b }')
    printf '  %8d records %8d ms%s\n' "$n" "$ms" "$growth"
    dos_previous=$ms
done
