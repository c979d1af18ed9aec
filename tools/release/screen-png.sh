#!/usr/bin/env bash
# screen-png.sh SCREEN.TXT OUT.PNG: a DOS text screen as a picture, light
# grey on black in an 80-column monospace font. SCREEN.TXT is a screen dump
# as SCRDUMP.COM writes it (code page 437, CR LF lines); blank rows at its
# end are left out. Needs ImageMagick and the DejaVu fonts.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 SCREEN.TXT OUT.PNG" >&2; exit 2; }
text=$(tr -d '\r' < "$1" | iconv -f CP437 -t UTF-8 | sed -e 's/ *$//' -e :a -e '/^\n*$/{$d;N;ba' -e '}')
rows=$(printf '%s\n' "$text" | wc -l)
# ImageMagick reads backslashes and per cent signs in the text as escapes,
# and drops leading white space: blanks become no-break spaces.
escaped=$(printf '%s' "$text" | sed -e 's/\\/\\\\/g' -e 's/%/%%/g' -e 's/ /\xc2\xa0/g')
convert -size 688x$((rows * 17 + 12)) xc:black -font DejaVu-Sans-Mono -pointsize 14 \
  -fill '#c0c0c0' -annotate +4+16 "$escaped" -colors 8 -strip "PNG8:$2"
