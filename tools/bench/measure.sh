# Sourced by the benchmark scripts (needs $work, a scratch directory).
# measure PREPARE COMMAND...: seconds (wall, best of 3) and peak resident KB
# of COMMAND, each run after the shell command PREPARE: "SECONDS KB".
measure() {
    local prepare=$1 best="" start end t
    shift
    for _ in 1 2 3; do
        $prepare
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
            cat "$work/err" >&2
            return 1
        }
        end=$(date +%s%N)
        t=$(((end - start) / 1000))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    awk -v us="$best" -v kb="$(cat "$work/time")" 'BEGIN { printf "%.3f %s\n", us / 1e6, kb }'
}

# dos_drive DIR COM: DIR made the C: drive of a DOS run: its data directory
# C:\USAGE named by C:\H_MERV.INF, and the program COM in its root.
dos_drive() {
    mkdir -p "$1/USAGE"
    printf 'C:\\USAGE\r\n' >"$1/H_MERV.INF"
    cp "$2" "$1/"
}

# paired RUNS "COMMAND A" "COMMAND B" ["PREPARE"]: RUNS pairs, A then B
# right after it (shell command lines, output to /dev/null; PREPARE before
# each pair, not timed), so that a busy moment of the machine hits both
# alike: "A_SECONDS B_SECONDS RATIO", each the median (RATIO the median of
# the pairs' A/B).
paired() {
    local runs=$1 a=$2 b=$3 prepare=${4:-true} start mid end
    for ((i = 0; i < runs; ++i)); do
        bash -c "$prepare" >/dev/null 2>&1
        start=$(date +%s%N)
        bash -c "$a" >/dev/null 2>&1
        mid=$(date +%s%N)
        bash -c "$b" >/dev/null 2>&1
        end=$(date +%s%N)
        echo "$(((mid - start) / 1000)) $(((end - mid) / 1000))"
    done | awk '
        function median(v, n,   i, j, t) {
            for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        { ++n; a[n] = $1; b[n] = $2; r[n] = $1 / ($2 > 0 ? $2 : 1) }
        END { printf "%.3f %.3f %.3f\n", median(a, n) / 1e6, median(b, n) / 1e6, median(r, n) }'
}

# calls_per_file FILES COMMAND...: a full system-call trace of COMMAND
# (strace -f, every call named, getxattrat too), the calls per file of
# those made at least once per 100 files: "name=count/file ...".
calls_per_file() {
    local files=$1
    shift
    strace -f -o "$work/trace" "$@" >/dev/null 2>&1
    awk -v n="$files" '
        { sub(/^[0-9]+ +/, ""); k = $0; sub(/\(.*/, "", k); if (k == "syscall_0x1d0") k = "getxattrat"; c[k]++ }
        END { for (k in c) if (c[k] * 100 >= n) printf "%s=%.2f ", k, c[k] / n; printf "\n" }' "$work/trace" |
        tr ' ' '\n' | sort -t= -k2 -nr | tr '\n' ' '
    echo
}
