#!/usr/bin/env bash
# Benchmark of the usage report: build/host/morwinge in each order, side by
# side with Xbase64 building the same index key by key and walking it, and
# with GNU sort over the same records as text lines; peak memory of each,
# and how morwinge's time grows from one count to the next; and the host
# calls alone that a report over a table too big for the kit's pool cannot
# do without (tools/bench/report_calls.cpp: one record read and one write
# per report line), against sort.
#   tools/bench_morwinge.sh [BUILD_DIR] [RECORDS...]
#       (default: build 10000 100000 1000000)
# Goals: /N at most 3x sort at 1,000,000 records, growing at most x12 per
# x10 records; peak memory at most 16 MB (16384 KB) at every count.
# Then MORWINGE.COM /N in DOSBox at a fixed cycle count (DOS_CYCLES, default
# 20000) on DOS_RECORDS (default "1000 10000") records: emulated time and
# its growth (tools/dosbox/emulated-ms.sh; DOS_RECORDS= leaves DOS out).
# Needs: perl, libxbase64-dev, g++, /usr/bin/time (Debian package "time"), dosbox.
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

printf '%-8s %-6s %10s %10s %10s %8s %8s %8s %10s %10s %10s\n' records order \
    morwinge_s xbase64_s sort_s vs_xb vs_sort growth morwinge_KB xbase64_KB sort_KB
declare -A previous
for n in "${counts[@]}"; do
    drive="$work/c$n"
    mkdir -p "$drive/USAGE"
    printf 'C:\\USAGE\r\n' >"$drive/H_MERV.INF"
    perl "$here/bench/make_table.pl" "$n" "$drive/USAGE/DAVENOLK.DBF" "$work/lines$n.txt"
    for order in N A D; do
        case $order in
            N) field=FILE_NAME; walk=forward; keys=(-k1,1) ;;
            A) field=HITS; walk=backward; keys=(-k2,2nr) ;;
            D) field=DATE; walk=backward; keys=(-k3,3r) ;;
        esac
        read -r ms mk < <(DOSDRIVE_C="$drive" measure true "$morwinge" "/$order")
        read -r xs xk < <(cd "$drive/USAGE" && measure true "$xbase" DAVENOLK.DBF "$work/X.NDX" "$field" "$walk" "$work/x.txt")
        read -r ss sk < <(LC_ALL=C measure true sort -s -t '|' "${keys[@]}" -o "$work/s.txt" "$work/lines$n.txt")
        printf '%-8s %-6s %10s %10s %10s %8s %8s %8s %10s %10s %10s\n' "$n" "/$order" "$ms" "$xs" "$ss" \
            "$(ratio "$ms" "$xs")" "$(ratio "$ms" "$ss")" "$(ratio "$ms" "${previous[$order]:-0}")" \
            "$mk" "$xk" "$sk"
        previous[$order]=$ms
        [ "$order" = N ] && sort_by_name=$ss
    done
    lines=$(wc -l <"$work/lines$n.txt")  # the active records: one report line each
    read -r cs _ < <(measure true "$calls" "$drive/USAGE/DAVENOLK.DBF" "$lines" "$work/calls.txt")
    [ -n "$cs" ] || exit 1
    echo "         ($n records: $lines report lines in STATS.TXT; their reads and writes alone" \
        "$cs s, $(ratio "$cs" "$sort_by_name") the sort by name)"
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
