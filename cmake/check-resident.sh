#!/usr/bin/env bash
# check-resident.sh PROGRAM.elf
# A program that stays resident keeps only the memory from its PSP up to the
# symbol _resident_end. Fails when code or data in the .resident section
# refers to a symbol outside it: that would be memory DOS hands to the next
# program. Needs an ELF linked with --emit-relocs.
set -euo pipefail
elf=$1
end=$(nm "$elf" | awk '$3 == "_resident_end" { print $1 }')
if [ -z "$end" ]; then
  echo "$elf: no _resident_end symbol" >&2
  exit 1
fi
bad=$(readelf -rW "$elf" | awk -v end=$((16#$end)) '
  /^Relocation section/ { inres = ($3 == "'"'"'.rel.resident'"'"'") ; next }
  inres && NF >= 5 && $1 ~ /^[0-9a-f]+$/ {
    value = strtonum("0x" $4)
    if (value < 256 || value > end) print "  " $1 " -> " $5 " (" $4 ")"
  }')
if [ -n "$bad" ]; then
  echo "$elf: resident code refers to memory that is not kept resident:" >&2
  echo "$bad" >&2
  rm -f "$elf"
  exit 1
fi
