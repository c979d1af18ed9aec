#!/usr/bin/env bash
# Builds both builds and runs every test (host GoogleTest and DOSBox scenarios).
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build -j"$(nproc)" --output-on-failure "$@"
