#!/usr/bin/env bash
# pipeline.sh [-o DIR]: the whole job in DOSBox without a window (DOS_ENGINE
# chooses the engine, as for the scenarios), on the
# build's sample drive C: (build/demo/SAMPLEC.IMG, a fresh copy) with the
# release floppy (build/dist/usage-tools.img) as A: (on FreeDOS as B:, a
# second floppy drive, the boot floppy staying in A:).
#   1. A: (B:) INSTALL: the programs to C:\H_MERV, C:\H_MERV.INF naming the
#      data directory C:\H_MERV\DATA;
#   2. QUARVEN, then some programs start and open their documents;
#   3. FOLDLOG folds the access log into the usage table, BRISDAL *.COM
#      lists the programs never used;
#   4. MORWINGE /A writes the report, QUARVEN /U removes the logger.
# Prints the DOS screen after each step, the unused list and STATS.TXT.
# With -o DIR the whole drive C: as the run left it is copied to DIR/C and
# the screens stay in DIR (S1.TXT .. S4.TXT, as DOS wrote them); the demo's
# own drive T: (RUN.BAT, SCRDUMP.COM, the DOSBox log) is DIR/T.
# BUILD_DIR (default build) names the build directory; it must hold the
# dist and sample_drive targets' results.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
# img, fail and dos_run.
source "$top/tools/dosbox/scenario.sh"

out=
while getopts "o:" opt; do
  case $opt in
    o) out=$OPTARG ;;
    *) echo "usage: $0 [-o DIR]" >&2; exit 2 ;;
  esac
done

floppy=$build/dist/usage-tools.img sample=$build/demo/SAMPLEC.IMG scrdump=$build/dos/SCRDUMP.COM
for f in "$floppy" "$sample" "$scrdump" "$build/dos/CLS.COM"; do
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
# The demo's own files (this batch, the screen dump SCRDUMP.COM, the
# runner's batch and the screen dumps) are on a drive of their own, T:,
# never on the sample drive C:, so that no unused list and no usage table
# ever shows them. While the logger is resident the batch clears the
# screen with a copy of the harness's CLS.COM named ~CLS.COM and dumps it
# through a copy of SCRDUMP.COM named ~DUMP.COM into files named ~S<n>.TXT:
# names with a "~" are never logged.
tools=$dir/T
mkdir "$tools"
cp "$sample" "$dir/C.IMG"
cp "$floppy" "$dir/A.IMG"
cp "$scrdump" "$tools/"
cp "$scrdump" "$tools/~DUMP.COM"
cp "$build/dos/CLS.COM" "$tools/~CLS.COM"

# Programs are started by their full names, and announced, as a user's
# menu would start them; the last one from its own directory by its bare
# name, with a document named without a path: the logger logs the full
# names of all, the names the finder looks for. Each is the sample drive's
# stand-in program under another name: it opens the documents named after
# it. The logger writes its names four at a time: the starts and opens
# below and FOLDLOG's own four (its start, its two opens of the system
# file, its open of DAVENOLK.DBF) fill five writes, so that every start and
# open is in the log the fold takes.
programs=(
  'C:\DOS\FORMAT'
  'C:\WORDPROC\WP C:\WORDPROC\LETTERS\LETTER.DOC'
  'C:\WORDPROC\SPELL C:\WORDPROC\LETTERS\LETTER.DOC C:\WORDPROC\BANK.DOC'
  'C:\GAMES\TETRIS'
  'C:\WORDPROC\WP C:\WORDPROC\LETTERS\MEMO.DOC C:\WORDPROC\LETTERS\LETTER.DOC'
  'C:\DOS\EDIT C:\AUTOEXEC.BAT'
  'C:\GAMES\TETRIS'
  'C:\DOS\FORMAT'
)
# The one started in its own directory: CD there, the program and its
# document by their bare names, CD back.
local_start=('CD \GAMES\CHESS' 'CHESS OPENINGS.DAT' 'CD \')
starts=$((${#programs[@]} + 1)) opens=1
for line in "${programs[@]}"; do
  words=($line)
  opens=$((opens + ${#words[@]} - 1))
done
# The release floppy's drive: FreeDOS's runner puts it in a second floppy
# drive (-b); the DOSBox runners change A:'s disk (-a).
floppy_drive=A floppy_option=-a
[ "$DOS_ENGINE" != freedos ] || floppy_drive=B floppy_option=-b
start() { printf '%s\n' "echo Starting ${1%% *}" "$1"; }
dump() { printf '%s\n' 'T:' "~DUMP ~$1" 'C:'; }
{
  printf '%s\n' '@echo off' 'cls' "$floppy_drive:" 'call INSTALL' 'C:'
  dump S1.TXT
  printf '%s\n' 'cls' 'C:\H_MERV\QUARVEN'
  for line in "${programs[@]}"; do start "$line"; done
  printf '%s\n' "${local_start[0]}" 'echo Starting CHESS' "${local_start[@]:1}"
  dump S2.TXT
  printf '%s\n' 'T:~CLS' 'C:\H_MERV\FOLDLOG' 'C:\H_MERV\BRISDAL *.COM'
  dump S3.TXT
  printf '%s\n' 'T:~CLS' 'C:\H_MERV\MORWINGE /A' 'C:\H_MERV\QUARVEN /U'
} | sed 's/$/\r/' > "$tools/RUN.BAT"

DOS_BIN=${DOS_BIN:-$build/dos} dos_run -t 120 -i "$dir/C.IMG" "$floppy_option" "$dir/A.IMG" -d T "$tools" ||
  fail "$DOS_ENGINE run failed (see $tools/$DOS_ENGINE.log)"
rm -rf "$dir/C"
mkdir "$dir/C"
img mcopy "$dir/C.IMG" -s -n ::/ "$dir/C/"
for n in 1 2 3; do mv "$tools/~S$n.TXT" "$dir/S$n.TXT"; done
mv "$tools/SCREEN.TXT" "$dir/S4.TXT"

# The DOS screens and files are in code page 437.
show() { tr -d '\r' < "$1" | iconv -f CP437 -t UTF-8 | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }
rule=$(printf '%80s' '' | tr ' ' '-')
section() { printf '\n%s\n%s\n' "$1" "$rule"; }
section "1. $floppy_drive: INSTALL (the release floppy as $floppy_drive:, a fresh sample drive as C:)"
show "$dir/S1.TXT"
section "2. QUARVEN, then programs start and open their documents"
echo "(The programs on the sample drive are stand-ins: each is one small program"
echo "under another name that opens the documents named after it.)"
echo
show "$dir/S2.TXT"
section "3. FOLDLOG, BRISDAL *.COM"
echo "(FOLDLOG folds $((starts + opens + 4)) names: the $starts starts and $opens opens of step 2, and its own"
echo "start, its two opens of H_MERV.INF and its open of DAVENOLK.DBF, which"
echo "QUARVEN logs like any program's.)"
echo
show "$dir/S3.TXT"
section "4. MORWINGE /A, QUARVEN /U"
show "$dir/S4.TXT"
data="$dir/C/H_MERV/DATA"
section 'The unused list C:\H_MERV\DATA\BRISDAL.C_M'
if [ -f "$data/BRISDAL.C_M" ]; then show "$data/BRISDAL.C_M"; else echo "(not written)"; fi
section 'The report C:\H_MERV\DATA\STATS.TXT'
if [ -f "$data/STATS.TXT" ]; then show "$data/STATS.TXT"; else echo "(not written)"; fi
echo "$rule"
if [ -n "$out" ]; then
  echo "The sample drive as the run left it is in $dir/C,"
  echo "the screens in $dir/S1.TXT .. S4.TXT."
else
  echo "./demo.sh -o DIR keeps the sample drive as the run left it in DIR/C to look at."
fi
