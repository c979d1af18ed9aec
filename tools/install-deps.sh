#!/usr/bin/env bash
# Makes sure the Debian packages the build and the tests need are installed.
# As root it installs the missing ones with apt-get; otherwise it prints the
# one apt-get line to run and fails.
set -euo pipefail

packages=(
  cmake make g++ binutils            # both builds (the DOS build uses g++ -m16)
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  dosbox mtools dosfstools           # the DOSBox harness and disk images
  attr                               # DOS attributes as extended attributes
  libdbd-xbase-perl libxbase64-dev   # independent dBASE oracles
  clang libclang-rt-14-dev           # the fuzz target (libFuzzer, sanitizers)
  imagemagick fonts-dejavu-core      # screen pictures (tools/release/screens.sh)
  time                               # peak memory in the benchmarks
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages. Run:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
