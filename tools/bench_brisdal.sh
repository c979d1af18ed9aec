#!/usr/bin/env bash
# Benchmark of the unused-file finder.
#   tools/bench_brisdal.sh [BUILD_DIR] [TOPS] [DOS_TOPS] [CYCLES]
#       (defaults: build, 10,100,1000, 3, 20000; DOS_TOPS 0 leaves DOS out)
# Host, for each TOPS of the comma-separated list: a tree of TOPS x 1,000
# files with a usage table of as many records (half of them naming every
# other file, half naming files that are not there) and its index:
# build/host/brisdal over the tree warm (index built, the tree in the page
# cache; best of 3) side by side with a plain readdir + fstatat walker of
# the same tree (tools/bench/walk.cpp) and with find, the index build, and
# the index pages the kit reads per file looked up.
# DOS: BRISDAL.COM in DOSBox at a fixed cycle count over DOS_TOPS x 1,000
# files (index built beforehand), files per second after subtracting an
# empty DOSBox run.
# Needs perl, g++, find, dosbox.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
tops_list=${2:-10,100,1000}
dos_tops=${3:-3}
cycles=${4:-20000}

brisdal="$build/host/brisdal"
pages="$build/host/brisdal_pages"
for p in "$brisdal" "$pages"; do [ -x "$p" ] || { echo "no $p: build first" >&2; exit 1; }; done
work="$(mktemp -d /tmp/bench_brisdal.XXXXXX)"
trap 'rm -rf "$work"' EXIT
walk="$work/walk"
g++ -O2 -o "$walk" "$here/bench/walk.cpp"

# Wall seconds of the best of 3 runs of a command.
best_of_3() {
    local best="" start end t
    for _ in 1 2 3; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        t=$(((end - start) / 1000))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    awk -v us="$best" 'BEGIN { printf "%.3f", us / 1e6 }'
}
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    awk -v ns="$((end - start))" 'BEGIN { printf "%.3f", ns / 1e9 }'
}

new_drive() {
    local drive=$1 n=$2
    mkdir -p "$drive/USAGE"
    printf 'C:\\USAGE\r\n' >"$drive/H_MERV.INF"
    perl "$here/bench/make_tree.pl" "$drive" "$n" "$drive/USAGE/DAVENOLK.DBF"
}

# ---------------------------------------------------------------- host
printf '%-8s %10s %10s %10s %8s %10s %12s\n' files brisdal_s walk_s find_s vs_walk build_s pages/lookup
IFS=, read -r -a tops_each <<<"$tops_list"
for tops in "${tops_each[@]}"; do
    drive="$work/c$tops"
    new_drive "$drive" "$tops"
    files=$((tops * 1000))
    export DOSDRIVE_C="$drive"
    build_s=$(seconds "$brisdal" '*.EXE')
    [ -f "$drive/USAGE/DAVENOLK.NDX" ] || { echo "the index was not built" >&2; exit 1; }
    unused=$(($(wc -c <"$drive/USAGE/BRISDAL.EX_") / 82))
    walk_s=$(best_of_3 "$walk" "$drive")
    brisdal_s=$(best_of_3 "$brisdal" '*.EXE')
    find_s=$(best_of_3 find "$drive" -name '*.EXE' -printf '%s %p\n')
    read_pages=$("$pages" '*.EXE' 2>&1 >/dev/null | awk '/index pages read/ { print $4 }')
    unset DOSDRIVE_C
    awk -v n="$files" -v b="$brisdal_s" -v w="$walk_s" -v f="$find_s" -v i="$build_s" -v p="$read_pages" \
        'BEGIN { printf "%-8d %10.3f %10.3f %10.3f %7.2fx %10.3f %12.3f\n", n, b, w, f, b / w, i, p / n }'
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
cp "$com" "$build/dos/SCRDUMP.COM" "$dos/"
DOSDRIVE_C="$dos" "$brisdal" '*.XYZ' >/dev/null  # builds the index

# One DOSBox run of a command on the drive, at the fixed cycle count.
dosbox_run() {
    printf '%s\r\n' "$1" >"$dos/RUN.BAT"
    "$here/dosbox/dosbox-run.sh" -t 900 -c "$cycles" "$dos" >/dev/null
}
empty_s=$(seconds dosbox_run 'rem')
run_s=$(seconds dosbox_run 'BRISDAL *.EXE')
dos_unused=$(($(wc -c <"$dos/USAGE/BRISDAL.EX_") / 82))
echo "dos: $dos_files files ($dos_unused unused), DOSBox cycles=fixed $cycles, core=normal"
awk -v r="$run_s" -v e="$empty_s" -v n="$dos_files" \
    'BEGIN { printf "  BRISDAL.COM %.2f s (DOSBox start and stop %.2f s): %.0f files/s\n", r - e, e, n / (r - e) }'
