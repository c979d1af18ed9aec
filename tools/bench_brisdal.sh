#!/usr/bin/env bash
# Benchmark of the unused-file finder.
#   tools/bench_brisdal.sh [BUILD_DIR] [TOPS] [DOS_TOPS] [CYCLES] [DOS_RUNS] [PAIRS]
#       (defaults: build, 10,100,1000,deep, 5, 20000, 1, 5; DOS_TOPS 0 leaves DOS out)
# Host, for each TOPS of the comma-separated list: a tree of TOPS x 1,000
# files (or, for "deep", 3,279 directories of 5 files, 7 levels deep: 3
# subdirectories in each) with a usage table of as many records (half of
# them naming every other file, half naming files that are not there) and
# its index: build/host/brisdal over the tree warm (index built, the tree in
# the page cache) side by side with a plain readdir + fstatat walker of the
# same tree (tools/bench/walk.cpp): PAIRS pairs, one run of each right after
# the other, the medians and the median of the pairs' ratios; the same for
# brisdal with its output on a terminal (under script) against the same run
# piped (under script too, its output through cat: script's own start, a
# terminal and a shell, costs about 15-25 ms, which is on both sides);
# find; the floor: the walker making only the host calls the finder's four
# listings per directory, its record reads and its list lines imply (walk
# --listings), paired with brisdal and with the plain walker as above
# (brisdal's ratio to it, and its own to the walker); a cold run (the index removed before each run; best of 3);
# the index pages the kit read per file looked up; brisdal's peak memory;
# and the calls per file of a full system-call trace of a warm run.
# DOS: BRISDAL.COM in DOSBox at a fixed cycle count over DOS_TOPS x 1,000
# files, the emulated time of a cold run (index built) and of a warm one
# (tools/dosbox/emulated-ms.sh), each the mean of DOS_RUNS runs: the clock
# ticks every 55 ms, so a difference of a few per cent between two builds
# wants 8 runs or more.
# Needs perl, g++, find, script, strace, /usr/bin/time (Debian package
# "time"), dosbox.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
tops_list=${2:-10,100,1000,deep}
dos_tops=${3:-5}
cycles=${4:-20000}
dos_runs=${5:-1}
pairs=${6:-5}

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

# new_drive DRIVE SHAPE: the tree and its usage table; prints the files.
new_drive() {
    local drive=$1 shape=$2
    mkdir -p "$drive/USAGE"
    printf 'C:\\USAGE\r\n' >"$drive/H_MERV.INF"
    [ "$shape" = deep ] && shape=deep:3:7:5
    perl "$here/bench/make_tree.pl" "$drive" "$shape" "$drive/USAGE/DAVENOLK.DBF"
}

# ---------------------------------------------------------------- host
printf '%-8s %9s %9s %8s %9s %8s %9s %9s %8s %13s %9s %8s %8s %9s\n' files brisdal_s walk_s vs_walk \
    tty_s vs_pipe find_s floor_s vs_floor floor_vs_walk cold_s vs_warm pages/lk peak_KB
IFS=, read -r -a tops_each <<<"$tops_list"
for tops in "${tops_each[@]}"; do
    drive="$work/c$tops"
    files=$(new_drive "$drive" "$tops")
    export DOSDRIVE_C="$drive"
    "$brisdal" '*.EXE' >/dev/null  # builds the index
    [ -f "$drive/USAGE/DAVENOLK.NDX" ] || { echo "the index was not built" >&2; exit 1; }
    unused=$(($(wc -c <"$drive/USAGE/BRISDAL.EX_") / 82))
    # A tree as a disk copy is by the time it is looked at: its change times
    # more than 2 seconds old, which the host needs before it keeps a
    # directory's names between calls (docs/host-environment.md).
    sleep 3
    read -r brisdal_s walk_s vs_walk < <(paired "$pairs" "'$brisdal' '*.EXE'" "'$walk' '$drive'")
    read -r tty_s _ vs_pipe < <(paired "$pairs" "script -qec \"'$brisdal' '*.EXE'\" /dev/null" \
        "script -qec \"'$brisdal' '*.EXE' | cat\" /dev/null")
    find_s=$(best_of_3 find "$drive" -name '*.EXE' -printf '%s %p\n')
    floor="'$walk' --listings '$drive' .EXE '$drive/USAGE/DAVENOLK.DBF' '$work/lines'"
    read -r _ floor_s vs_floor < <(paired "$pairs" "'$brisdal' '*.EXE'" "$floor")
    read -r _ _ floor_vs_walk < <(paired "$pairs" "$floor" "'$walk' '$drive'")
    read_pages=$("$pages" '*.EXE' 2>&1 >/dev/null | awk '/index pages read/ { print $4 }')
    read -r _ peak_kb < <(measure true "$brisdal" '*.EXE')
    # A cold run builds the index first: the index removed before each run.
    read -r cold_s _ < <(measure "rm -f $drive/USAGE/DAVENOLK.NDX" "$brisdal" '*.EXE')
    calls=$(calls_per_file "$files" "$brisdal" '*.EXE')
    walk_calls=$(calls_per_file "$files" "$walk" "$drive")
    unset DOSDRIVE_C
    awk -v n="$files" -v b="$brisdal_s" -v w="$walk_s" -v r="$vs_walk" -v t="$tty_s" -v tp="$vs_pipe" \
        -v f="$find_s" -v l="$floor_s" -v lr="$vs_floor" -v lw="$floor_vs_walk" -v p="$read_pages" \
        -v c="$cold_s" -v k="$peak_kb" \
        'BEGIN { printf "%-8d %9.3f %9.3f %7.2fx %9.3f %7.2fx %9.3f %9.3f %7.2fx %12.2fx %9.3f %7.2fx %8.3f %9d\n", n, b, w, r, t, tp, f, l, lr, lw, c, c / b, p / n, k }'
    echo "         ($tops: $unused unused; goals: brisdal at most 2.5x the walker (the floor alone is floor_vs_walk), on a terminal at most 1.1x piped, peak 16 MB)"
    echo "         brisdal calls per file: $calls"
    echo "         walker calls per file:  $walk_calls"
    rm -rf "$drive"
done

# ----------------------------------------------------------------- DOS
com="$build/dos/BRISDAL.COM"
if [ "$dos_tops" -eq 0 ] || [ ! -f "$com" ] || ! command -v dosbox >/dev/null; then
    echo "dos: skipped (DOS_TOPS 0, no BRISDAL.COM or no dosbox)"
    exit 0
fi
dos="$work/dos"
new_drive "$dos" "$dos_tops" >/dev/null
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
