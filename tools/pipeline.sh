#!/usr/bin/env bash
# pipeline.sh [-o DIR]: the whole job in DOSBox without a window (DOS_ENGINE
# chooses the engine, as for the scenarios), on the
# build's sample drive C: (build/demo/SAMPLEC.IMG, a fresh copy) with the
# release floppy (build/dist/usage-tools.img) as A:.
#   1. A: INSTALL: the programs to C:\H_MERV, C:\H_MERV.INF naming the data
#      directory C:\H_MERV\DATA;
#   2. QUARVEN, then some programs start and open their documents;
#   3. FOLDLOG folds the access log into the usage table, BRISDAL *.COM
#      lists the programs never used;
#   4. MORWINGE /A writes the report, QUARVEN /U removes the logger.
# Prints the DOS screen after each step, the unused list and STATS.TXT.
# With -o DIR the whole drive C: as the run left it is copied to DIR/C and
# the screens stay in DIR (S1.TXT .. S4.TXT, as DOS wrote them).
# BUILD_DIR (default build) names the build directory; it must hold the
# dist and sample_drive targets' results.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
# img and fail.
source "$top/tools/dosbox/scenario.sh"

out=
while getopts "o:" opt; do
  case $opt in
    o) out=$OPTARG ;;
    *) echo "usage: $0 [-o DIR]" >&2; exit 2 ;;
  esac
done

floppy=$build/dist/usage-tools.img sample=$build/demo/SAMPLEC.IMG scrdump=$build/dos/SCRDUMP.COM
for f in "$floppy" "$sample" "$scrdump"; do
  [ -f "$f" ] || fail "$f is missing: build the dist and sample_drive targets first"
done

if [ -n "$out" ]; then
  rm -rf "$out"
  mkdir -p "$out"
  dir=$(cd "$out" && pwd)
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/pipeline.XXXXXX")
  trap 'rm -rf "$dir"' EXIT
fi
cp "$sample" "$dir/C.IMG"
cp "$floppy" "$dir/A.IMG"
cp "$scrdump" "$dir/"

# Programs are started by their full names, and announced, as a user's
# menu would start them, so the logger sees the names the finder looks for.
# SCRDUMP is started by its short name: too short for the logger, it stays
# out of the usage table. The logger writes its names four at a time: the 14
# names below and FOLDLOG's own two (its start, its open of DAVENOLK.DBF)
# fill four writes, so that every start and open is in the log the fold takes.
start() { printf '%s\n' "echo Starting ${1%% *}" "$1"; }
{
  printf '%s\n' '@echo off' 'cls' 'A:' 'call INSTALL' 'C:' 'SCRDUMP S1.TXT' 'cls' 'C:\H_MERV\QUARVEN'
  start 'C:\DOS\FORMAT'
  start 'C:\WORDPROC\WP C:\WORDPROC\LETTERS\LETTER.DOC'
  start 'C:\WORDPROC\SPELL C:\WORDPROC\LETTERS\LETTER.DOC C:\WORDPROC\BANK.DOC'
  start 'C:\GAMES\TETRIS'
  start 'C:\WORDPROC\WP C:\WORDPROC\LETTERS\MEMO.DOC C:\WORDPROC\LETTERS\LETTER.DOC'
  start 'C:\DOS\EDIT C:\AUTOEXEC.BAT'
  start 'C:\GAMES\TETRIS'
  start 'C:\DOS\FORMAT'
  printf '%s\n' 'SCRDUMP S2.TXT' 'cls' 'C:\H_MERV\FOLDLOG' 'C:\H_MERV\BRISDAL *.COM' 'SCRDUMP S3.TXT' 'cls' \
    'C:\H_MERV\MORWINGE /A' 'C:\H_MERV\QUARVEN /U'
} | sed 's/$/\r/' > "$dir/RUN.BAT"
img mcopy "$dir/C.IMG" -o "$dir/RUN.BAT" ::/

DOS_BIN=${DOS_BIN:-$build/dos} dos_run -t 120 -i "$dir/C.IMG" -a "$dir/A.IMG" "$dir" ||
  fail "$DOS_ENGINE run failed (see $dir/$DOS_ENGINE.log)"
rm -rf "$dir/C"
mkdir "$dir/C"
img mcopy "$dir/C.IMG" -s -n ::/ "$dir/C/"
for n in 1 2 3; do mv "$dir/C/S$n.TXT" "$dir/S$n.TXT"; done
# The final screen: on C: as SCREEN.TXT, or the runner's screen.txt.
if [ -f "$dir/C/SCREEN.TXT" ]; then mv "$dir/C/SCREEN.TXT" "$dir/S4.TXT"; else cp "$dir/screen.txt" "$dir/S4.TXT"; fi

# The DOS screens and files are in code page 437.
show() { tr -d '\r' < "$1" | iconv -f CP437 -t UTF-8 | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
rule=$(printf '%80s' '' | tr ' ' '-')
section() { printf '\n%s\n%s\n' "$1" "$rule"; }
section "1. A: INSTALL (the release floppy as A:, a fresh sample drive as C:)"
show "$dir/S1.TXT"
section "2. QUARVEN, then programs start and open their documents"
show "$dir/S2.TXT"
section "3. FOLDLOG, BRISDAL *.COM"
show "$dir/S3.TXT"
section "4. MORWINGE /A, QUARVEN /U"
show "$dir/S4.TXT"
data="$dir/C/H_MERV/DATA"
section 'The unused list C:\H_MERV\DATA\BRISDAL.C_M'
if [ -f "$data/BRISDAL.C_M" ]; then show "$data/BRISDAL.C_M"; else echo "(not written)"; fi
section 'The report C:\H_MERV\DATA\STATS.TXT'
if [ -f "$data/STATS.TXT" ]; then show "$data/STATS.TXT"; else echo "(not written)"; fi
echo "$rule"
