#!/usr/bin/env bash
# release.sh: the release floppy as a user gets it, installed with A: INSTALL
# (on FreeDOS from a second floppy drive, B: INSTALL) onto a fresh copy of
# the sample drive, and the whole pipeline run from the
# installed copy (tools/pipeline.sh, one DOSBox run). Checks the floppy, the
# installed files, and that the unused list, the usage table and the report
# agree with each other and with the drive.
# Environment: BUILD_DIR = the build directory (dist and sample_drive built).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/dosbox/scenario.sh"
build=${BUILD_DIR:?BUILD_DIR must name the build directory}
dist=$build/dist floppy=$build/dist/usage-tools.img

run=$(mktemp -d "${TMPDIR:-/tmp}/release.XXXXXX")
trap '[ -n "${SCENARIO_KEEP:-}" ] || rm -rf "$run"' EXIT
SCENARIO_DIR=$run

# The floppy: 1.44 MB, the six files, the programs as built.
[ "$(stat -c %s "$floppy")" == 1474560 ] || fail "the floppy image is not 1.44 MB"
listing=$(MTOOLS_SKIP_CHECK=1 mdir -b -i "$floppy" ::/ | sed 's|^::/||' | sort | tr '\n' ' ')
[ "$listing" == "BRISDAL.COM FOLDLOG.COM INSTALL.BAT MORWINGE.COM QUARVEN.COM README.TXT " ] ||
  fail "floppy holds: $listing"
mkdir "$run/A"
flop mcopy "$floppy" -n ::/ "$run/A/"
for program in QUARVEN BRISDAL MORWINGE FOLDLOG; do
  cmp -s "$run/A/$program.COM" "$build/dos/$program.COM" || fail "$program.COM on the floppy is not the one built"
done
for text in README.TXT INSTALL.BAT; do
  file=$run/A/$text
  [ "$(tr -d '\r' < "$file" | awk 'length($0) > 80' | wc -l)" == 0 ] || fail "$text: a line past 80 columns"
  [ "$(grep -c $'\r$' "$file")" == "$(wc -l < "$file")" ] || fail "$text: a line without CR LF"
  [ "$(tail -c 2 "$file" | od -An -c | tr -d ' ')" == '\r\n' ] || fail "$text: does not end with CR LF"
  grep -q $'\x1a' "$file" && fail "$text: holds an end-of-file mark"
done
for program in brisdal morwinge foldlog; do
  [ -x "$dist/host/$program" ] || fail "host program $program missing from the release"
done

# One DOSBox run: install, then the pipeline.
BUILD_DIR=$build "$here/../../tools/pipeline.sh" -o "$run/out" > "$run/pipeline.txt" 2>&1 ||
  { cat "$run/pipeline.txt" >&2; fail "the pipeline failed"; }
out=$run/out C=$run/out/C data=$run/out/C/H_MERV/DATA
lines() { tr -d '\r' < "$1" | sed -e 's/ *$//' -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

# What INSTALL.BAT did.
expected_install='Installing the usage tools into C:\H_MERV ...
QUARVEN, BRISDAL, MORWINGE and FOLDLOG copied.
C:\H_MERV.INF written: the data directory is C:\H_MERV\DATA.
To log every start, add these two lines to C:\AUTOEXEC.BAT:
    C:\H_MERV\FOLDLOG
    C:\H_MERV\QUARVEN /Q
Installation done.'
[ "$(lines "$out/S1.TXT")" == "$expected_install" ] ||
  fail "install screen differs:"$'\n'"$(diff <(echo "$expected_install") <(lines "$out/S1.TXT"))"
[ "$(cat "$C/H_MERV.INF")" == $'C:\\H_MERV\\DATA\r' ] || fail "H_MERV.INF does not name C:\\H_MERV\\DATA"
for file in QUARVEN.COM BRISDAL.COM MORWINGE.COM FOLDLOG.COM README.TXT; do
  cmp -s "$C/H_MERV/$file" "$run/A/$file" || fail "C:\\H_MERV\\$file is not the floppy's"
done

# C: holds the sample drive's files and what INSTALL put there, nothing of
# the demo's own (its batch and screen dump are on a drive of their own).
mkdir "$run/sample"
img mcopy "$build/demo/SAMPLEC.IMG" -s -n ::/ "$run/sample/"
on_c=$(cd "$C" && find . -type f ! -path './H_MERV/*' ! -path ./H_MERV.INF | sort)
[ "$on_c" == "$(cd "$run/sample" && find . -type f | sort)" ] ||
  fail "C: differs from the sample drive:"$'\n'"$(diff <(cd "$run/sample" && find . -type f | sort) <(echo "$on_c"))"

# The data directory holds the user's files and nothing of the fold's own.
extra=$(ls "$data" | grep -vxE 'DAVENOLK\.DBF|DAVENOLK\.NDX|BRISDAL\.C_M|STATS\.TXT|QUARVEN\.DAT' || true)
[ -z "$extra" ] || fail "left in the data directory: $extra"
for file in DAVENOLK.DBF DAVENOLK.NDX BRISDAL.C_M STATS.TXT; do
  [ -f "$data/$file" ] || fail "$file was not written"
done

# The usage table, read by Perl's XBase: its active names.
active=$(perl -MXBase -e '
  my $t = XBase->new(shift) or die XBase->errstr;
  my @f = $t->field_names;
  die "fields @f\n" unless "@f[0..2]" eq "FILE_NAME HITS DATE";
  for my $i (0 .. $t->last_record) {
    my ($deleted, $name, $hits) = $t->get_record($i);
    $name =~ s/ +$//;
    print "$name $hits\n" unless $deleted;
  }' "$data/DAVENOLK.DBF") || fail "Perl's XBase cannot read DAVENOLK.DBF"
count=$(printf '%s' "$active" | grep -c . || true)

# The unused list: every .COM file of C: outside \H_MERV\ that the table
# does not hold, one 80-column line each (79 in the root), CR LF.
want=$(cd "$C" && find . -type f -name '*.COM' ! -path './H_MERV/*' | sed -e 's|^\./|C:\\|' -e 's|/|\\|g' |
  grep -vxF -f <(printf '%s\n' "$active" | sed 's/ [0-9]*$//' | grep . || echo '#none') | sort)
got=$(lines "$data/BRISDAL.C_M" | sort)
[ "$got" == "$want" ] || fail "unused list differs:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
awk '{ n = length($0) - 1; root = ($0 ~ /^C:\\[^\\ ]* *\r$/); if (n != (root ? 79 : 80)) exit 1 }' \
  "$data/BRISDAL.C_M" || fail "unused list lines are not 80 columns (79 in the root)"

# The report counts the table's active names and lists each with its hits.
grep -q "^ $count files are active."$'\r$' "$data/STATS.TXT" || fail "STATS.TXT does not count $count files"
while read -r name hits; do
  [ -z "$name" ] && continue
  NAME=$name HITS=$hits awk '{ sub(/\r$/, "") } $1 == ENVIRON["NAME"] && $2 == ENVIRON["HITS"] { found = 1 }
    END { exit !found }' "$data/STATS.TXT" || fail "STATS.TXT does not list $name with $hits accesses"
done <<< "$active"

# The screens of the fold, the finder, the report and the removal.
s3=$(lines "$out/S3.TXT")
# The fold made the table: every name it folded is one hit there.
folded=$(awk '{ n += $NF } END { print n + 0 }' <<< "$active")
fold_screen="$folded names folded into C:\\H_MERV\\DATA\\DAVENOLK.DBF, $count new records."$'\n''DAVENOLK.DBF created.'
[ "$(echo "$s3" | head -2)" == "$fold_screen" ] ||
  fail "the fold's lines differ:"$'\n'"$(diff <(echo "$fold_screen") <(echo "$s3" | head -2))"
# The demo's words on the fold tell the count it shows.
# FreeDOS's shell opens the batch it runs (T:\RUN.BAT, E:\ to truename)
# through INT 21h for every line, and the logger logs that: the count the
# demo explains leaves it out, and so does the table's check below, where
# the fold's own open of DAVENOLK.DBF may then still wait in the logger.
if engine_cannot freedos "run the pipeline's batch without logging the shell's reads of it"; then
  active=$(grep -v '^E:\\RUN\.BAT ' <<< "$active")
else
  grep -qF "(FOLDLOG folds $folded names: " "$run/pipeline.txt" ||
    fail "the demo explains another count than $folded:"$'\n'"$(grep -F 'FOLDLOG folds' "$run/pipeline.txt")"
fi
echo "$s3" | grep -qxF 'C:\H_MERV\DATA\BRISDAL.C_M created.' || fail "no closing line of BRISDAL:"$'\n'"$s3"
s4=$(lines "$out/S4.TXT")
echo "$s4" | grep -qxF "C:\\H_MERV\\DATA\\STATS.TXT Created...  $count entries sorted by file access." ||
  fail "no closing line of MORWINGE:"$'\n'"$s4"
echo "$s4" | grep -qxF 'Quarven terminated.' || fail "QUARVEN /U did not remove the logger:"$'\n'"$s4"

# What the pipeline's programs started and opened before the fold, as many
# times as they did: every name is in the table with its count, none is in
# the unused list, CHESS and its document too, started and opened by their
# bare names in their directory. Besides them the table holds FOLDLOG's
# start and its opens of the system file and of the table, and none of the
# fold's own scratch files, nor any file of the demo's own drive T:.
used='C:\DOS\FORMAT.COM 2
C:\WORDPROC\WP.COM 2
C:\WORDPROC\SPELL.COM 1
C:\GAMES\TETRIS.COM 2
C:\DOS\EDIT.COM 1
C:\WORDPROC\LETTERS\LETTER.DOC 3
C:\WORDPROC\LETTERS\MEMO.DOC 1
C:\WORDPROC\BANK.DOC 1
C:\AUTOEXEC.BAT 1
C:\GAMES\CHESS\CHESS.COM 1
C:\GAMES\CHESS\OPENINGS.DAT 1'
while read -r name hits; do
  grep -qxF "$name $hits" <<< "$active" ||
    fail "$name was started or opened $hits times; the table holds: $(grep -F "$name " <<< "$active" || echo nothing)"
  tr -d '\r' < "$data/BRISDAL.C_M" | sed 's/ *$//' | grep -qxF "$name" && fail "$name is in the unused list"
done <<< "$used"
table_want=$(printf '%s\n' "$used" 'C:\H_MERV\FOLDLOG.COM 1' 'C:\H_MERV.INF 2' 'C:\H_MERV\DATA\DAVENOLK.DBF 1' | sort)
[ "$DOS_ENGINE" != freedos ] || grep -qF 'DAVENOLK.DBF 1' <<< "$active" ||
  table_want=$(grep -vF 'DAVENOLK.DBF 1' <<< "$table_want")
[ "$(sort <<< "$active")" == "$table_want" ] ||
  fail "the table differs:"$'\n'"$(diff <(echo "$table_want") <(sort <<< "$active"))"
# README.TXT's way to start QUARVEN on a C: without AUTOEXEC.BAT: its ECHO
# lines make one that folds (the normal first start: nothing to fold yet)
# and leaves QUARVEN resident.
bare=$run/bare
mkdir "$bare"
cp "$build/dos/SCRDUMP.COM" "$bare/"
echo_lines=$(tr -d '\r' < "$run/A/README.TXT" | sed -n 's/^ *\(ECHO .*AUTOEXEC\.BAT\)$/\1/p')
[ "$(wc -l <<< "$echo_lines")" == 2 ] || fail "README.TXT: no two ECHO lines for AUTOEXEC.BAT"
{ printf '%s\n' '@echo off' 'A:' 'call INSTALL > NUL' 'C:' "$echo_lines" 'cls' 'call C:\AUTOEXEC.BAT'
  printf '%s\n' 'C:\H_MERV\QUARVEN /U'; } | sed 's/$/\r/' > "$bare/RUN.BAT"
cp "$floppy" "$run/BARE_A.IMG"  # the build's own floppy is never written
dos_run -a "$run/BARE_A.IMG" "$bare" || fail "$DOS_ENGINE run failed (see $bare/$DOS_ENGINE.log)"
[ "$(tr -d '\r' < "$bare/AUTOEXEC.BAT")" == 'C:\H_MERV\FOLDLOG'$'\n''C:\H_MERV\QUARVEN /Q' ] ||
  fail "AUTOEXEC.BAT made from README.TXT holds:"$'\n'"$(cat "$bare/AUTOEXEC.BAT")"
first_start='Nothing to fold: C:\H_MERV\DATA\QUARVEN.DAT not found.
DAVENOLK.DBF created.

Quarven v1.08 - Copyright (c) 1994 Davenolk Software
Quarven terminated.'
[ "$(lines "$bare/screen.txt")" == "$first_start" ] ||
  fail "the first start from AUTOEXEC.BAT differs:"$'\n'"$(diff <(echo "$first_start") <(lines "$bare/screen.txt"))"
grep -qxF "$(head -1 <<< "$first_start")" <(tr -d '\r' < "$run/A/README.TXT" | sed 's/^ *//') ||
  fail "README.TXT does not show the first start's line"
echo "PASS: release"
