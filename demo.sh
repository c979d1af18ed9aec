#!/usr/bin/env bash
# The main job on an embedded default: build, then run the programs in
# DOSBox without a window and print the DOS screens.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
echo "Building the programs, the floppy and the sample drive (about 30 s the first time) ..."
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
exec tools/pipeline.sh "$@"
