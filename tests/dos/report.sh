#!/usr/bin/env bash
# report.sh DOS_DIR SWITCH GOLDEN DESCRIPTION: MORWINGE.COM in DOSBox on the
# small usage table of tests/dos/report, one order per CTest test. STATS.TXT
# must equal the host test's golden report apart from its "File created on"
# line, which must carry a date and time of the same form; the screen dump
# must show the banner and the closing line, and no sort index may be left.
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
dos_dir=$1 switch=$2 golden=$3 description=$4
source "$here/../../tools/dosbox/scenario.sh"  # dos_run

dir=$(mktemp -d /tmp/dos_report.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/USAGE"
cp "$dos_dir/MORWINGE.COM" "$dos_dir/SCRDUMP.COM" "$dir/"
cp "$here/report/DAVENOLK.DBF" "$dir/USAGE/"
printf 'C:\\USAGE\r\n' >"$dir/H_MERV.INF"
printf '@echo off\r\ncls\r\nMORWINGE %s\r\nif errorlevel 1 echo EXIT CODE NOT 0\r\n' "$switch" >"$dir/RUN.BAT"
dos_run -t 60 "$dir"

report="$dir/USAGE/STATS.TXT"
[ -f "$report" ] || fail "no STATS.TXT"
dated=$'^File created on [01][0-9]-[0-3][0-9]-(19|20)[0-9][0-9] at [0-2][0-9]:[0-5][0-9]:[0-5][0-9]\r$'
[ "$(grep -aEc "$dated" "$report")" == 1 ] || fail "no date and time line of the form MM-DD-YYYY HH:MM:SS"
cmp <(grep -aEv "$dated" "$report") <(grep -aEv '^File created on ' "$golden") || {
  diff <(grep -aEv "$dated" "$report" | cat -A) <(grep -aEv '^File created on ' "$golden" | cat -A) >&2 || true
  fail "STATS.TXT differs from $golden"
}
[ "$(wc -c <"$report")" == "$(wc -c <"$golden")" ] || fail "STATS.TXT is not the golden length"
expected=$(printf '\n%s\n%s' 'Morwinge v1.08 - Copyright (c) 1994 Davenolk Software' \
  "C:\\USAGE\\STATS.TXT Created...  7 entries sorted by $description")
[ "$(cat "$dir/screen.txt")" == "$expected" ] || {
  diff <(cat "$dir/screen.txt") <(echo "$expected") >&2 || true
  fail "screen differs"
}
ls "$dir/USAGE" | grep -qi '^MORWINGE' && fail "the sort index was left behind"
echo "ok: MORWINGE $switch"
