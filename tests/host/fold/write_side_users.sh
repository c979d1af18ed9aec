#!/bin/sh
# write_side_users.sh DOS_DIR HOST_PROGRAM...: the table kit's write side
# (src/kit/include/dbkit.h, its writing part) is FOLDLOG's alone. No other
# DOS program links any of it (its link map's memory map, not the discarded
# sections, is read), and no host program but foldlog does. FOLDLOG itself
# must, or the check would look in the wrong place.
set -eu
dos=$1
shift
symbols='CreateUsageTable|RecordOffset|WriteRecord|UpdateTableHeader|ReadTableNote|WriteEndMark|CommitTable'
status=0
linked_dos() { sed -n '/^Linker script and memory map/,$p' "$dos/$1.map" | grep -qE "$symbols"; }
linked_host() { nm -C "$1" | grep -qE " T ($symbols)\("; }

linked_dos FOLDLOG || { echo "FAIL: FOLDLOG.map shows none of the write side"; status=1; }
for map in "$dos"/*.map; do
  name=$(basename "$map" .map)
  [ "$name" = FOLDLOG ] && continue
  if linked_dos "$name"; then echo "FAIL: $name.COM links the table kit's write side"; status=1; fi
done
for program in "$@"; do
  case $(basename "$program") in
    foldlog) linked_host "$program" || { echo "FAIL: foldlog shows none of the write side"; status=1; } ;;
    *) if linked_host "$program"; then echo "FAIL: $program links the table kit's write side"; status=1; fi ;;
  esac
done
[ $status -eq 0 ] && echo "ok: only FOLDLOG writes the usage table"
exit $status
