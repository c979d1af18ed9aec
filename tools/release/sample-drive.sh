#!/usr/bin/env bash
# sample-drive.sh IMAGE FILEUSE.COM: the demo's drive C:, a small partitioned
# FAT16 hard-disk image (dosbox-run.sh -i) holding a few directories of
# programs and documents. Every program is FILEUSE.COM under another name:
# it opens the files named on its command line, as a program opens its data.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# make_hd_image, img and fail.
source "$here/../dosbox/scenario.sh"

[ $# -eq 2 ] || { echo "usage: $0 IMAGE FILEUSE.COM" >&2; exit 2; }
image=$1 program=$2
new="$image.new"
text=$(mktemp -d "${TMPDIR:-/tmp}/sample-drive.XXXXXX")
trap 'rm -rf "$text" "$new"' EXIT

make_hd_image "$new" 32
img mmd "$new" ::/DOS ::/WORDPROC ::/WORDPROC/LETTERS ::/GAMES ::/GAMES/CHESS ::/UTIL
for name in DOS/FORMAT DOS/CHKDSK DOS/EDIT DOS/XCOPY DOS/DISKCOPY \
            WORDPROC/WP WORDPROC/SPELL WORDPROC/THESAURS \
            GAMES/TETRIS GAMES/CHESS/CHESS GAMES/SOLITAIR \
            UTIL/LIST UTIL/PKZIP UTIL/PKUNZIP; do
  img mcopy "$new" "$program" "::/$name.COM"
done

dos_text() { printf '%s\r\n' "${@:2}" > "$text/$1"; }
dos_text AUTOEXEC.BAT '@ECHO OFF' 'PROMPT $P$G' 'PATH C:\DOS;C:\UTIL'
dos_text CONFIG.SYS 'FILES=30' 'BUFFERS=20'
dos_text LETTER.DOC 'Dear Sir,' '' 'the disk is full again.'
dos_text MEMO.DOC 'Buy more floppies.'
dos_text BANK.DOC 'Account 1994.'
dos_text OPENINGS.DAT 'e4 e5 Nf3 Nc6 Bb5'
img mcopy "$new" "$text/AUTOEXEC.BAT" "$text/CONFIG.SYS" ::/
img mcopy "$new" "$text/LETTER.DOC" "$text/MEMO.DOC" ::/WORDPROC/LETTERS/
img mcopy "$new" "$text/BANK.DOC" ::/WORDPROC/
img mcopy "$new" "$text/OPENINGS.DAT" ::/GAMES/CHESS/
mv "$new" "$image"
