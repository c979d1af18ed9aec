#!/usr/bin/env bash
# report_large.sh DOS_DIR: MORWINGE.COM in DOSBox, each order, on a table of
# 3000 records (a few deleted), so that the sort index grows several levels
# deep through the kit's small DOS page pool. The report lines must stand in
# the order GNU sort gives the same records (equal keys in record order by
# name, in reverse record order by accesses and by date). Then the order by
# name once more with the table on a FAT image, where DOSBox 0.74 stops a seek
# past the end of a file at the end: the sort index grows there out of order.
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "$0")" && pwd)"
dos_dir=$1
source "$here/../../tools/dosbox/scenario.sh"  # dos_run, make_hd_image, img

dir=$(mktemp -d /tmp/dos_report_large.XXXXXX)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/USAGE"
cp "$dos_dir/MORWINGE.COM" "$dos_dir/SCRDUMP.COM" "$dir/"
printf 'C:\\USAGE\r\n' >"$dir/H_MERV.INF"
perl "$here/../../tools/bench/make_table.pl" 3000 "$dir/USAGE/DAVENOLK.DBF" "$dir/lines.txt"
active=$(wc -l <"$dir/lines.txt")

# NAME|HITS|DATE lines as report lines.
as_report() {
  awk -F'|' '{ d = $3; printf "%-50s%6d    %s-%s-%s\r\n", $1, $2, substr(d, 5, 2), substr(d, 7, 2), substr(d, 3, 2) }'
}
for order in N A D; do
  case $order in
    N) sort -s -t '|' -k1,1 "$dir/lines.txt" | as_report >"$dir/expected" ;;
    A) sort -s -t '|' -k2,2n "$dir/lines.txt" | tac | as_report >"$dir/expected" ;;
    D) sort -s -t '|' -k3,3 "$dir/lines.txt" | tac | as_report >"$dir/expected" ;;
  esac
  printf '@echo off\r\ncls\r\nMORWINGE /%s\r\n' "$order" >"$dir/RUN.BAT"
  dos_run -t 120 "$dir"
  grep -a '^C:\\' "$dir/USAGE/STATS.TXT" | cmp - "$dir/expected" || fail "/$order: report lines out of order"
  grep -aq "^ $active files are active."$'\r$' "$dir/USAGE/STATS.TXT" || fail "/$order: count line"
  tail -n 1 "$dir/screen.txt" | grep -q "Created...  $active entries sorted by" || fail "/$order: closing line:"$'\n'"$(cat "$dir/screen.txt")"
  ls "$dir/USAGE" | grep -qi '^MORWINGE' && fail "/$order: the sort index was left behind"
done
image=$dir/hd.img
make_hd_image "$image"
img mmd "$image" ::/USAGE
img mcopy "$image" "$dir/USAGE/DAVENOLK.DBF" ::/USAGE/
img mcopy "$image" "$dir/MORWINGE.COM" "$dir/H_MERV.INF" ::/
printf '@echo off\r\ncls\r\nMORWINGE /N\r\n' >"$dir/RUN.BAT"
img mcopy "$image" "$dir/RUN.BAT" ::/
dos_run -t 120 -i "$image" "$dir"
img mcopy "$image" ::/USAGE/STATS.TXT "$dir/IMAGE.TXT"
sort -s -t '|' -k1,1 "$dir/lines.txt" | as_report >"$dir/expected"
grep -a '^C:\\' "$dir/IMAGE.TXT" | cmp - "$dir/expected" ||
  fail "/N on a FAT image: $(grep -ac '^C:\\' "$dir/IMAGE.TXT") report lines of $active, or out of order"
echo "ok: $active lines in each order, and by name on a FAT image"
