#!/usr/bin/env bash
# The main job on an embedded default: build, then run the programs in
# DOSBox without a window and print the DOS screens.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
echo "Building the programs, the floppy and the sample drive (on a fresh clone: about 40 s with 15 cores, 95 s with 6) ..."
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
exec tools/pipeline.sh "$@"
