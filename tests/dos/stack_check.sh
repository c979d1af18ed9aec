#!/usr/bin/env bash
# The link's stack check (cmake/check-stack.pl) on small call graphs: the
# bound it finds, the program end it still lets through and the one byte
# more it refuses, and each graph it cannot bound.
#   usage: stack_check.sh CHECK_STACK.pl PROGRAM.ld
set -euo pipefail
check=${1:?usage: stack_check.sh CHECK_STACK.pl PROGRAM.ld} script=${2:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A program of a few bytes of code and BSS bytes of BSS, linked with the
# programs' own script.
link() {
  cat > "$work/stub.s" <<EOF
    .section .text.dosentry, "ax"
    .globl _start, _Z11ProgramMainv, _Z4Leafv, _Z4Asm1v
_start: ret
_Z11ProgramMainv: ret
_Z4Leafv: ret
_Z4Asm1v: ret
    .section .bss.all, "aw", @nobits
    .fill $1
EOF
  as --32 -o "$work/stub.o" "$work/stub.s"
  ld -m elf_i386 -T "$script" --no-warn-rwx-segments -o "$work/PROG.elf" "$work/stub.o"
}
end() { printf '%d' "0x$(nm "$work/PROG.elf" | awk '$3 == "_end" { print $1 }')"; }

# The call graph, as GCC writes it: "SYMBOL BYTES KIND" defines a function,
# "CALLER > CALLEE" is a call. The label declares the function by its plain
# name, as GCC's does.
graph() {
  local line name length
  echo 'graph: { title: "main.cpp"'
  while read -r line; do
    set -- $line
    if [ "$2" == ">" ]; then
      echo "edge: { sourcename: \"$1\" targetname: \"$3\" label: \"main.cpp:1:1\" }"
    else
      name=${1#_Z} length=${name%%[!0-9]*}
      name=${name#"$length"}
      echo "node: { title: \"$1\" label: \"void ${name:0:$length}(short)\\nmain.cpp:1:6\\n$2 bytes ($3)\" }"
    fi
  done
  echo '}'
}

# expect NAME pass|fail MESSAGE OPTIONS...: runs the check on $work/main.ci.
expect() {
  local name=$1 outcome=$2 message=$3 status=0
  shift 3
  link "${BSS:-0}"
  "$check" "$@" "$work/PROG.elf" "$work/main.o" > "$work/out" 2>&1 || status=$?
  if { [ "$outcome" == pass ] && [ $status -ne 0 ]; } || { [ "$outcome" == fail ] && [ $status -eq 0 ]; } ||
     ! grep -qF -- "$message" "$work/out"; then
    echo "FAIL $name: expected $outcome with \"$message\", got status $status:" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# Ten nested walk frames over ProgramMain, the deepest leaf under them:
# 100 + 10 x 200 + 50 = 2,150 bytes in calls, 1,000 of margin.
graph <<'EOF' > "$work/main.ci"
_Z11ProgramMainv 100 static
_Z13ScanDirectorys 200 dynamic,bounded
_Z4Leafv 50 static
_Z5Shortv 30 static
_Z11ProgramMainv > _Z5Shortv
_Z11ProgramMainv > _Z13ScanDirectorys
_Z13ScanDirectorys > _Z13ScanDirectorys
_Z13ScanDirectorys > _Z4Leafv
EOF
walk=(--margin 1000 --recursion ScanDirectory=10)
expect "bound of a ten-level walk" pass "stack bound 3,150 (2,150 in calls, 1,000 for interrupts and DOS)" "${walk[@]}"
link 0
fits=$((0xFFFC - 3150 - $(end)))
BSS=$fits expect "program that just fits" pass "room left 0 bytes" "${walk[@]}"
BSS=$((fits + 1)) expect "one byte too big" fail "1 bytes too big" "${walk[@]}"
[ -e "$work/PROG.elf" ] && { echo "FAIL one byte too big: the ELF is left for the next build" >&2; failures=$((failures + 1)); }
expect "recursion without an allowance" fail "recursion without a bound: _Z11ProgramMainv -> _Z13ScanDirectorys -> _Z13ScanDirectorys" --margin 1000
expect "allowance for a function that does not recurse" fail "no recursion through Leaf" "${walk[@]}" --recursion Leaf=3

# Each of these graphs has no bound until the check is told more.
graph <<'EOF' > "$work/main.ci"
_Z11ProgramMainv 100 static
_Z4Evenv 20 static
_Z3Oddv 20 static
_Z11ProgramMainv > _Z4Evenv
_Z4Evenv > _Z3Oddv
_Z3Oddv > _Z4Evenv
EOF
expect "two functions calling each other" fail "recursion without a bound: _Z11ProgramMainv -> _Z4Evenv -> _Z3Oddv -> _Z4Evenv" \
  --margin 0 --recursion Even=5 --recursion Odd=5

graph <<'EOF' > "$work/main.ci"
_Z11ProgramMainv 100 static
_Z4Bigv 64 dynamic
_Z11ProgramMainv > _Z4Bigv
EOF
expect "alloca" fail "_Z4Bigv has a frame that GCC cannot bound" --margin 0

graph <<'EOF' > "$work/main.ci"
_Z11ProgramMainv 100 static
_Z11ProgramMainv > _Z4Asm1v
EOF
expect "routine in assembly without a frame" fail "no frame size for _Z4Asm1v" --margin 0
expect "routine in assembly with its frame" pass "stack bound 112 " --margin 0 --frame _Z4Asm1v=12

graph <<'EOF' > "$work/main.ci"
_Z11ProgramMainv 100 static
_Z4Stepv 40 static
_Z11ProgramMainv > __indirect_call
EOF
expect "indirect call without targets" fail "makes an indirect call whose targets are not named" --margin 0
expect "indirect call with its target" pass "stack bound 140 " --margin 0 --indirect ProgramMain=Step

exit $((failures > 0))
