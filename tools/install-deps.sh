#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed.
# As root it installs the missing ones with apt-get; otherwise it prints the
# one apt-get line to run and fails. Then the second DOS engine, the npm
# package pinned by package.json and package-lock.json, with npm ci (again
# only when node_modules does not hold the locked version).
set -euo pipefail

packages=(
  cmake make g++ binutils            # both builds (the DOS build uses g++ -m16)
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dosbox mtools dosfstools           # the DOSBox harness and disk images
  qemu-system-x86                    # the real DOS kernel engine (FreeDOS under QEMU)
  nodejs                             # the second DOS engine (DOSBox-X, npm ci)
  attr                               # DOS attributes as extended attributes
  libdbd-xbase-perl libxbase64-dev   # independent dBASE oracles
  clang libclang-rt-14-dev           # the fuzz target (libFuzzer, sanitizers)
  imagemagick fonts-dejavu-core      # screen pictures (tools/release/screens.sh)
  time                               # peak memory in the benchmarks
  strace                             # the fold's commits, in order (tests/host/fold); calls per file in the benchmarks
)

# Debian's npm, unless an npm came with the nodejs installed.
command -v npm >/dev/null || packages+=(npm)
top=$(cd "$(dirname "$0")/.." && pwd)
# The npm package of the second DOS engine, as package-lock.json pins it.
npm_packages() {
  local locked installed
  locked=$(sed -n '/"node_modules\/emulators"/,/}/s/.*"version": "\(.*\)".*/\1/p' "$top/package-lock.json")
  installed=$(sed -n 's/^  "version": "\(.*\)".*/\1/p' "$top/node_modules/emulators/package.json" 2>/dev/null || true)
  [ -n "$locked" ] && [ "$installed" == "$locked" ] && return 0
  echo "Installing the npm packages of package-lock.json (npm ci)"
  (cd "$top" && npm ci --no-audit --no-fund --loglevel=error)
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  npm_packages
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  npm_packages
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
