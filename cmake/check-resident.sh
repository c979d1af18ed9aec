#!/usr/bin/env bash
# check-resident.sh PROGRAM.elf
# A program that stays resident keeps only the memory from its PSP up to the
# symbol _resident_end. Fails when code or data in the .resident section
# refers to a symbol outside it: that would be memory DOS hands to the next
# program. References into a section named .psp (data that the program keeps
# in its PSP's free part) are resident too. Needs an ELF linked with
# --emit-relocs.
set -euo pipefail
elf=$1
end=$(nm "$elf" | awk '$3 == "_resident_end" { print $1 }')
if [ -z "$end" ]; then
  echo "$elf: no _resident_end symbol" >&2
  exit 1
fi
# A .psp section holds resident data in the PSP's free part (below 100h).
read -r psp_start psp_size < <(readelf -SW "$elf" |
  awk '{ for (i = 1; i <= NF; i++) if ($i == ".psp") print $(i + 2), $(i + 4) }') || true
psp_start=${psp_start:-0} psp_size=${psp_size:-0}
bad=
while read -r offset value name; do
  if (( 16#$value >= 16#$psp_start && 16#$value < 16#$psp_start + 16#$psp_size )); then
    continue
  fi
  if (( 16#$value < 0x100 || 16#$value > 16#$end )); then
    bad+="  at $offset: $name ($value)"$'\n'
  fi
done < <(readelf -rW "$elf" | awk '
  /^Relocation section/ { inres = index($0, "'"'"'.rel.resident'"'"'") > 0; next }
  inres && NF >= 5 && $1 ~ /^[0-9a-f]+$/ { print $1, $4, $5 }')
if [ -n "$bad" ]; then
  echo "$elf: resident code refers to memory that is not kept resident:" >&2
  printf '%s' "$bad" >&2
  rm -f "$elf"
  exit 1
fi
