#!/usr/bin/env bash
# check-walk-stack.sh PROGRAM.elf STACK_USAGE.su
# The finder's walk nests one ScanDirectory in another for each level of
# the tree, ten deep at most (nine that examine a directory, one that only
# refuses the tenth level), and one ExamineFiles at a time runs on top of
# them; beneath them all is ProgramMain. Their frames (from GCC's
# -fstack-usage) and 2 KB for what they call (the kit, DOS, the BIOS and
# the interrupts that come in meanwhile) must fit between the program's
# end (_end) and the top of the stack (FFFCh). Fails when they do not.
set -euo pipefail
elf=$1 su=$2
frame() {
  local size
  # "dynamic" alone (an alloca) gives no bound: only static or bounded sizes count.
  size=$(awk -F'\t' -v f="$1" '$1 ~ "[: ]" f "\\(" { print ($3 == "dynamic" ? "unbounded" : $2); exit }' "$su")
  if ! [[ $size =~ ^[0-9]+$ ]]; then
    echo "$su: no bounded frame size for $1" >&2
    exit 1
  fi
  echo "$size"
}
end=$(nm "$elf" | awk '$3 == "_end" { print $1 }')
main=$(frame ProgramMain)
scan=$(frame ScanDirectory)
files=$(frame ExamineFiles)
need=$((main + 10 * scan + files + 2048))
room=$((0xFFFC - 16#$end))
if ((need > room)); then
  echo "$elf: the walk needs $need bytes of stack (ProgramMain $main, 10 x ScanDirectory $scan," \
    "ExamineFiles $files, 2048 for calls), the program leaves $room" >&2
  exit 1
fi
