#!/usr/bin/env bash
# make-dist.sh DIST_DIR DOS_DIR HOST_DIR: the release. DIST_DIR gets the
# 1.44 MB floppy image usage-tools.img (the four programs, README.TXT and
# INSTALL.BAT), the two text files beside it, and host/ with the host
# programs. The text files get DOS line ends; a line past 80 columns fails.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# make_floppy_image, flop and fail.
source "$here/../dosbox/scenario.sh"

[ $# -eq 3 ] || { echo "usage: $0 DIST_DIR DOS_DIR HOST_DIR" >&2; exit 2; }
dist=$1 dos=$2 host=$3
rm -rf "$dist"
mkdir -p "$dist/host"

for text in README.TXT INSTALL.BAT; do
  long=$(awk 'length($0) > 80 { print FILENAME ":" FNR }' "$here/$text")
  [ -z "$long" ] || fail "lines past 80 columns: $long"
  sed 's/$/\r/' "$here/$text" > "$dist/$text"
done

floppy="$dist/usage-tools.img"
make_floppy_image "$floppy"
MTOOLS_SKIP_CHECK=1 mlabel -i "$floppy" ::USAGE108 || fail "mlabel failed on $floppy"
for program in QUARVEN BRISDAL MORWINGE FOLDLOG; do
  [ -f "$dos/$program.COM" ] || fail "$dos/$program.COM is not built"
  flop mcopy "$floppy" "$dos/$program.COM" ::/
done
flop mcopy "$floppy" "$dist/README.TXT" "$dist/INSTALL.BAT" ::/

for program in brisdal morwinge foldlog; do
  cp "$host/$program" "$dist/host/"
done
