#!/bin/sh
# No DOS program may contain an x87 instruction: the programs must run on a
# 386SX, which has no maths coprocessor. Disassembles the code of every
# DOS_OUTPUT_DIR/*.COM (the .text range that the .elf beside it gives; the
# whole file when there is no .elf) and fails on any f... mnemonic (the x87
# set; "fs" alone is a segment prefix). Fails as well when there is no .COM
# file at all, so a broken DOS build cannot pass this check unseen. Static
# libraries given after the folder (16-bit objects) are checked as well, so
# shared code is covered before a program links it.
#   usage: no_x87.sh DOS_OUTPUT_DIR [LIBRARY.a ...]
dir=${1:?usage: no_x87.sh DOS_OUTPUT_DIR [LIBRARY.a ...]}
shift
libraries="$*"
set -- "$dir"/*.COM
if [ ! -e "$1" ]; then
    echo "no_x87: no .COM file in $dir: the DOS build made nothing to check" >&2
    exit 1
fi
status=0
scratch=$(mktemp)
trap 'rm -f "$scratch"' EXIT

# Reports the x87 mnemonics in the disassembly on stdin; $1 names the file.
report() {
    found=$(awk -F'\t' 'NF >= 3 { split($3, w, " "); if (w[1] ~ /^f/ && w[1] != "fs") print }')
    if [ -n "$found" ]; then
        echo "no_x87: $1 has x87 instructions:" >&2
        echo "$found" | head -20 >&2
        status=1
    else
        echo "no_x87: $1: none"
    fi
}

for com; do
    range=
    elf=${com%.COM}.elf
    if [ -f "$elf" ]; then
        # Idx Name Size VMA ...: the .COM file holds .text at VMA - 100h.
        set -- $(objdump -h "$elf" | awk '$2 == ".text" { print $3, $4 }')
        if [ $# -eq 2 ]; then
            start=$((0x$2 - 0x100))
            range="--start-address=$start --stop-address=$((start + 0x$1))"
        fi
    fi
    objdump -D -b binary -mi386 -Maddr16,data16 $range "$com" > "$scratch"
    report "$com${range:+ (.text)}" < "$scratch"
done
for lib in $libraries; do
    objdump -d -Maddr16,data16 "$lib" > "$scratch"
    report "$lib" < "$scratch"
done
exit $status
