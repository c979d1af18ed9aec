#!/usr/bin/env bash
# The main job on the embedded default, in DOSBox without a window: install
# Quarven, show it resident in the memory control block chain, remove it,
# show memory again, and print the final DOS screen here.
# Builds first when the .COM files are missing. BUILD_DIR (default build)
# names the build directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
dos=$build/dos

if [ ! -f "$dos/QUARVEN.COM" ] || [ ! -f "$dos/MEMPROBE.COM" ] || [ ! -f "$dos/SCRDUMP.COM" ]; then
  cmake -S "$top" -B "$build" >/dev/null
  cmake --build "$build" -j4 >/dev/null
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/quarven-demo.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cp "$dos/QUARVEN.COM" "$dos/MEMPROBE.COM" "$dos/SCRDUMP.COM" "$dir/"
mkdir "$dir/DATA"
printf 'C:\\DATA\r\n' > "$dir/H_MERV.INF"
printf '%s\r\n' '@echo off' 'cls' 'QUARVEN' \
  'echo Memory while Quarven is resident (MCB segment, owner, bytes, name):' 'MEMPROBE' \
  'QUARVEN /U' 'echo Memory blocks after the removal:' 'MEMPROBE' > "$dir/RUN.BAT"

"$top/tools/dosbox/dosbox-run.sh" -t 60 "$dir"
echo "Final DOS screen (C: = a fresh directory with H_MERV.INF naming C:\\DATA):"
echo "--------------------------------------------------------------------------------"
cat "$dir/screen.txt"
echo "--------------------------------------------------------------------------------"
