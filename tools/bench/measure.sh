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
