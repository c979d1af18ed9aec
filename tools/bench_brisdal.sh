#!/usr/bin/env bash
# Benchmark of the unused-file finder.
#   tools/bench_brisdal.sh [BUILD_DIR] [TOPS] [DOS_TOPS] [CYCLES] [DOS_RUNS]
#       (defaults: build, 10,100,1000, 5, 20000, 1; DOS_TOPS 0 leaves DOS out)
# Host, for each TOPS of the comma-separated list: a tree of TOPS x 1,000
# files with a usage table of as many records (half of them naming every
# other file, half naming files that are not there) and its index:
# build/host/brisdal over the tree warm (index built, the tree in the page
# cache; best of 3) side by side with a plain readdir + fstatat walker of
# the same tree (tools/bench/walk.cpp) and with find; the same walker
# making only the host calls the finder's four listings per directory, its
# record reads and its list lines imply (walk --listings: what brisdal
# cannot do with less); a cold run (the index removed before each run;
# best of 3), and the index pages the kit reads per file looked up.
# DOS: BRISDAL.COM in DOSBox at a fixed cycle count over DOS_TOPS x 1,000
# files, the emulated time of a cold run (index built) and of a warm one
# (tools/dosbox/emulated-ms.sh), each the mean of DOS_RUNS runs: the clock
# ticks every 55 ms, so a difference of a few per cent between two builds
# wants 8 runs or more.
# Needs perl, g++, find, /usr/bin/time (Debian package "time"), dosbox.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
tops_list=${2:-10,100,1000}
dos_tops=${3:-5}
cycles=${4:-20000}
dos_runs=${5:-1}

brisdal="$build/host/brisdal"
pages="$build/host/brisdal_pages"
for p in "$brisdal" "$pages"; do [ -x "$p" ] || { echo "no $p: build first" >&2; exit 1; }; done
work="$(mktemp -d /tmp/bench_brisdal.XXXXXX)"
trap 'rm -rf "$work"' EXIT
walk="$work/walk"
g++ -O2 -o "$walk" "$here/bench/walk.cpp"

. "$here/bench/measure.sh"
# Wall seconds of the best of 3 runs of a command.
best_of_3() { measure true "$@" | cut -d" " -f1; }

new_drive() {
    local drive=$1 n=$2
    mkdir -p "$drive/USAGE"
    printf 'C:\\USAGE\r\n' >"$drive/H_MERV.INF"
    perl "$here/bench/make_tree.pl" "$drive" "$n" "$drive/USAGE/DAVENOLK.DBF"
}

# ---------------------------------------------------------------- host
printf '%-8s %10s %10s %10s %8s %10s %8s %10s %8s %12s\n' files brisdal_s walk_s find_s vs_walk \
    listings_s vs_list cold_s vs_warm pages/lookup
IFS=, read -r -a tops_each <<<"$tops_list"
for tops in "${tops_each[@]}"; do
    drive="$work/c$tops"
    new_drive "$drive" "$tops"
    files=$((tops * 1000))
    export DOSDRIVE_C="$drive"
    "$brisdal" '*.EXE' >/dev/null  # builds the index
    [ -f "$drive/USAGE/DAVENOLK.NDX" ] || { echo "the index was not built" >&2; exit 1; }
    unused=$(($(wc -c <"$drive/USAGE/BRISDAL.EX_") / 82))
    walk_s=$(best_of_3 "$walk" "$drive")
    brisdal_s=$(best_of_3 "$brisdal" '*.EXE')
    find_s=$(best_of_3 find "$drive" -name '*.EXE' -printf '%s %p\n')
    listings_s=$(best_of_3 "$walk" --listings "$drive" .EXE "$drive/USAGE/DAVENOLK.DBF" "$work/lines")
    read_pages=$("$pages" '*.EXE' 2>&1 >/dev/null | awk '/index pages read/ { print $4 }')
    # A cold run builds the index first: the index removed before each run.
    read -r cold_s _ < <(measure "rm -f $drive/USAGE/DAVENOLK.NDX" "$brisdal" '*.EXE')
    unset DOSDRIVE_C
    awk -v n="$files" -v b="$brisdal_s" -v w="$walk_s" -v f="$find_s" -v l="$listings_s" \
        -v p="$read_pages" -v c="$cold_s" \
        'BEGIN { printf "%-8d %10.3f %10.3f %10.3f %7.2fx %10.3f %7.2fx %10.3f %7.2fx %12.3f\n", n, b, w, f, b / w, l, b / l, c, c / b, p / n }'
    echo "         ($unused unused; goal: brisdal at most 2x the walker, at most 1.5 index pages per lookup)"
    rm -rf "$drive"
done

# ----------------------------------------------------------------- DOS
com="$build/dos/BRISDAL.COM"
if [ "$dos_tops" -eq 0 ] || [ ! -f "$com" ] || ! command -v dosbox >/dev/null; then
    echo "dos: skipped (DOS_TOPS 0, no BRISDAL.COM or no dosbox)"
    exit 0
fi
dos="$work/dos"
new_drive "$dos" "$dos_tops"
dos_files=$((dos_tops * 1000))
cp "$com" "$dos/"
# Emulated time (tools/dosbox/emulated-ms.sh): the cold runs build the
# index (each removes it first), the warm ones find it.
printf 'DEL C:\\USAGE\\DAVENOLK.NDX\r\nBRISDAL *.EXE\r\n' >"$dos/COLD.BAT"
cold_ms=$("$here/dosbox/emulated-ms.sh" "$build" "$dos" "$cycles" 'CALL COLD.BAT' "$dos_runs")
[ -f "$dos/USAGE/DAVENOLK.NDX" ] || { echo "the DOS run built no index" >&2; exit 1; }
warm_ms=$("$here/dosbox/emulated-ms.sh" "$build" "$dos" "$cycles" 'BRISDAL *.EXE' "$dos_runs")
dos_unused=$(($(wc -c <"$dos/USAGE/BRISDAL.EX_") / 82))
echo "dos: $dos_files files ($dos_unused unused), DOSBox cycles=fixed $cycles, core=normal, emulated time, mean of $dos_runs"
awk -v w="$warm_ms" -v c="$cold_ms" -v n="$dos_files" \
    'BEGIN { printf "  BRISDAL.COM warm %6d ms (%.0f files/s), cold (index built) %6d ms = %.2fx warm\n", w, n * 1000 / w, c, c / w }'
