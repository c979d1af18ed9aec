#!/usr/bin/env bash
# Benchmark of the unused-file finder.
#   tools/bench_brisdal.sh [BUILD_DIR] [TOPS] [DOS_TOPS] [CYCLES]
#       (defaults: build, 100, 5, 20000)
# Host: a tree of TOPS x 1,000 files with a usage table of as many records
# (half of them naming every other file, half naming files that are not
# there) and its index: build/host/brisdal over the tree side by side with
# find over the same tree (best of 3 each), the index build, and the index
# pages the kit reads per file looked up.
# DOS: BRISDAL.COM in DOSBox at a fixed cycle count over DOS_TOPS x 1,000
# files, the emulated time of a cold run (index built) and of a warm one.
# Needs perl, find, dosbox.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
tops=${2:-100}
dos_tops=${3:-5}
cycles=${4:-20000}

brisdal="$build/host/brisdal"
pages="$build/host/brisdal_pages"
for p in "$brisdal" "$pages"; do [ -x "$p" ] || { echo "no $p: build first" >&2; exit 1; }; done
work="$(mktemp -d /tmp/bench_brisdal.XXXXXX)"
trap 'rm -rf "$work"' EXIT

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
drive="$work/c"
new_drive "$drive" "$tops"
files=$((tops * 1000))
export DOSDRIVE_C="$drive"
build_s=$(seconds "$brisdal" '*.EXE')
[ -f "$drive/USAGE/DAVENOLK.NDX" ] || { echo "the index was not built" >&2; exit 1; }
unused=$(($(wc -c <"$drive/USAGE/BRISDAL.EX_") / 82))
walk_s=$(best_of_3 "$brisdal" '*.EXE')
find_s=$(best_of_3 find "$drive" -name '*.EXE')
# find reading every matching file's size (a stat each), as the walk must.
sized_s=$(best_of_3 find "$drive" -name '*.EXE' -printf '%s %p\n')
read_pages=$("$pages" '*.EXE' 2>&1 >/dev/null | awk '/index pages read/ { print $4 }')
# A cold run builds the index first: best of 3, the index removed before each.
cold() { rm -f "$drive/USAGE/DAVENOLK.NDX"; "$brisdal" '*.EXE'; }
cold_s=$(best_of_3 cold)
unset DOSDRIVE_C

echo "host: $files files, $files records, $unused unused"
printf '  brisdal (index kept)  %8s s\n' "$walk_s"
printf '  find -name "*.EXE"    %8s s\n' "$find_s"
printf '  find ... -printf %%s   %8s s\n' "$sized_s"
awk -v a="$walk_s" -v b="$find_s" -v c="$sized_s" \
    'BEGIN { printf "  brisdal / find        %8.2fx   (goal: at most 2x); / find with sizes %.2fx\n", a / b, a / c }'
printf '  first run, index built %7s s\n' "$build_s"
awk -v c="$cold_s" -v w="$walk_s" \
    'BEGIN { printf "  cold (index built)    %8.3f s = %.2fx warm, best of 3\n", c, c / w }'
awk -v p="$read_pages" -v n="$files" \
    'BEGIN { printf "  index pages read      %8d   = %.3f per lookup (goal: at most 1.5)\n", p, p / n }'

# ----------------------------------------------------------------- DOS
com="$build/dos/BRISDAL.COM"
if [ ! -f "$com" ] || ! command -v dosbox >/dev/null; then
    echo "dos: skipped (no BRISDAL.COM or no dosbox)"
    exit 0
fi
dos="$work/dos"
new_drive "$dos" "$dos_tops"
dos_files=$((dos_tops * 1000))
cp "$com" "$dos/"
# Emulated time (tools/dosbox/emulated-ms.sh): cold builds the index, warm
# finds it; the cold run's index is removed before each cold run.
cold_ms=$("$here/dosbox/emulated-ms.sh" "$build" "$dos" "$cycles" 'BRISDAL *.EXE')
[ -f "$dos/USAGE/DAVENOLK.NDX" ] || { echo "the DOS run built no index" >&2; exit 1; }
warm_ms=$("$here/dosbox/emulated-ms.sh" "$build" "$dos" "$cycles" 'BRISDAL *.EXE')
dos_unused=$(($(wc -c <"$dos/USAGE/BRISDAL.EX_") / 82))
echo "dos: $dos_files files ($dos_unused unused), DOSBox cycles=fixed $cycles, core=normal, emulated time"
awk -v w="$warm_ms" -v c="$cold_ms" -v n="$dos_files" \
    'BEGIN { printf "  BRISDAL.COM warm %6d ms (%.0f files/s), cold (index built) %6d ms = %.2fx warm\n", w, n * 1000 / w, c, c / w }'
