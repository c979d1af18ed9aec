# scenario.sh: the DOSBox harness, sourced by the DOSBox scenario scripts. Each scenario gets a fresh
# temporary directory as drive C: (or a FAT image), a batch RUN.BAT, one
# DOSBox run, and checks on the files and the final screen.
#
# Environment: DOS_BIN = the directory of the built .COM files (build/dos).
# DOS_ENGINE = dosbox (DOSBox 0.74, dosbox-run.sh; the default) or dosbox-x
# (the second engine, DOSBox-X from the npm package emulators,
# dosbox-x-run.sh) or freedos (a real DOS kernel, FreeDOS under QEMU,
# freedos-run.sh): every run goes through dos_run, whose options and
# results are the same on all three. Where FreeDOS's boot floppy or QEMU is
# missing, a FreeDOS scenario is skipped (exit status 77) with one line
# saying why. SCENARIO_KEEP=1 keeps the scenario's directory for a look
# afterwards.
set -euo pipefail

SCENARIO_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

fail() {
  echo "FAIL: $*" >&2
  [ -n "${SCENARIO_DIR:-}" ] && echo "(scenario directory: $SCENARIO_DIR)" >&2
  SCENARIO_KEEP=1
  exit 1
}

DOS_ENGINE=${DOS_ENGINE:-dosbox}
case $DOS_ENGINE in
  dosbox | dosbox-x | freedos) ;;
  *) echo "FAIL: DOS_ENGINE must be dosbox, dosbox-x or freedos, not $DOS_ENGINE" >&2; exit 1 ;;
esac

# The exit status of a scenario that cannot run here (CTest's SKIP_RETURN_CODE).
SCENARIO_SKIPPED=77
skip() {
  echo "SKIPPED: $*"
  exit $SCENARIO_SKIPPED
}

# Every script that runs FreeDOS stops here when it cannot.
if [ "$DOS_ENGINE" == freedos ]; then
  FREEDOS_IMAGE=${FREEDOS_IMAGE:-$(cd "$SCENARIO_HERE/../.." && pwd)/../shared/freedos/FREEDOS.IMG}
  [ -f "$FREEDOS_IMAGE" ] || skip "no FreeDOS boot floppy at $FREEDOS_IMAGE (set FREEDOS_IMAGE; README.md says where it comes from)"
  command -v qemu-system-i386 >/dev/null || skip "qemu-system-i386 is not installed (apt-get install qemu-system-x86)"
  export FREEDOS_IMAGE
fi

# One run of C:\RUN.BAT on the engine: dosbox-run.sh's options and DIR.
dos_run() {
  "$SCENARIO_HERE/$DOS_ENGINE-run.sh" "$@"
}

# Fails loudly when a tool is missing: a scenario never passes without
# having run.
scenario_require() {
  local tool
  for tool in mcopy mmd mattrib mkfs.fat timeout; do
    command -v "$tool" >/dev/null ||
      fail "$tool is not installed (apt-get install mtools dosfstools)"
  done
  if [ "$DOS_ENGINE" == dosbox ]; then
    command -v dosbox >/dev/null || fail "dosbox is not installed (apt-get install dosbox)"
  elif [ "$DOS_ENGINE" == dosbox-x ]; then
    command -v node >/dev/null || fail "node is not installed (apt-get install nodejs npm)"
    [ -f "$SCENARIO_HERE/../../node_modules/emulators/package.json" ] ||
      fail "the npm package emulators is not installed (npm ci in the project's top directory)"
  fi
  [ -n "${DOS_BIN:-}" ] && [ -f "$DOS_BIN/SCRDUMP.COM" ] ||
    fail "DOS_BIN must name the directory of the built .COM files"
}

scenario_cleanup() {
  if [ -n "${SCENARIO_DIR:-}" ] && [ -z "${SCENARIO_KEEP:-}" ]; then rm -rf "$SCENARIO_DIR"; fi
}

# A fresh drive C: with every built .COM file in it.
scenario_new() {
  scenario_require
  SCENARIO_DIR=$(mktemp -d "${TMPDIR:-/tmp}/dosscenario.XXXXXX")
  trap scenario_cleanup EXIT
  cp "$DOS_BIN"/*.COM "$SCENARIO_DIR"/
}

# Writes a DOS text file (CR LF line ends) in C: from the arguments, one line each.
dos_file() {
  local name=$1
  shift
  printf '%s\r\n' "$@" > "$SCENARIO_DIR/$name"
}

# The system file in the root of C: naming DIR (default C:\DATA), and the
# data directory itself.
scenario_system_file() {
  local dir=${1:-'C:\DATA'}
  dos_file H_MERV.INF "$dir"
  mkdir -p "$SCENARIO_DIR/DATA"
}

# RUN.BAT from the arguments, after @echo off and cls.
scenario_batch() {
  dos_file RUN.BAT '@echo off' 'cls' "$@"
}

# Runs RUN.BAT; extra arguments go to the runner (-i IMAGE, -t SECONDS).
scenario_run() {
  dos_run "$@" "$SCENARIO_DIR" || fail "$DOS_ENGINE run failed (see $SCENARIO_DIR/$DOS_ENGINE.log)"
}

# Where the engines part ways and one of them cannot show what MS-DOS does:
# true on that engine, with a line naming its limit in the test's output.
engine_cannot() {
  local engine=$1
  shift
  [ "$DOS_ENGINE" == "$engine" ] || return 1
  echo "$engine cannot show it: $*"
}

# A scenario built on what ENGINE lacks altogether (a DOSBox command, a
# disk it cannot take): skipped there, with a line naming the limit.
engine_lacks() {
  local engine=$1
  shift
  [ "$DOS_ENGINE" != "$engine" ] || skip "$engine cannot run it: $*"
}

# The records of an access log FILE that the batch's programs caused. A
# real DOS shell (FreeCOM, as MS-DOS's COMMAND.COM) opens the batch file
# through INT 21h for every line it reads and creates a redirection's file
# through it, and the logger logs those too; the DOSBox shells do neither.
# On FreeDOS those records (C:\RUN.BAT, the runner's D:\GO.BAT, the files
# named after ">" in RUN.BAT, taken in C:\ when given without a drive) are
# left out, elsewhere FILE is printed as it is.
program_records() {
  if [ "$DOS_ENGINE" != freedos ]; then cat "$1"; return; fi
  local shells
  shells=$(tr -d '\r' < "$SCENARIO_DIR/RUN.BAT" | grep -o '>>* *[^ >]*' | sed 's/^>* *//' |
    awk '{ n = toupper($0); if (n !~ /^[A-Z]:/) n = "C:\\" n; print n }')
  awk -v shells="$shells" 'BEGIN { n = split(shells, s, "\n"); for (i = 1; i <= n; i++) skip[s[i]] = 1
                                   skip["C:\\RUN.BAT"] = 1; skip["D:\\GO.BAT"] = 1 }
    { name = substr($0, 1, 50); sub(/ +$/, "", name); if (!(name in skip)) print }' "$1"
}

# Compares a file of C: (CR LF lines, compared as LF lines) with stdin.
expect_file() {
  local name=$1 want got
  [ -f "$SCENARIO_DIR/$name" ] || fail "$name was not written"
  want=$(cat)
  got=$(tr -d '\r' < "$SCENARIO_DIR/$name")
  [ "$got" == "$want" ] || fail "$name differs:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"
}

# Compares the final screen (trailing blanks cut, blank rows at the end
# dropped) with stdin.
expect_screen() {
  local want got
  want=$(cat)
  got=$(cat "$SCENARIO_DIR/screen.txt")
  [ "$got" == "$want" ] ||
    fail "screen differs (- expected, + shown):"$'\n'"$(diff -u <(echo "$want") <(echo "$got") | tail -n +3)"
}

# The value of the first "KEY value" line of a probe's output file.
probe_value() {
  local name=$1 key=$2
  tr -d '\r' < "$SCENARIO_DIR/$name" | awk -v k="$key" '$1 == k { print $2; exit }'
}

# A partitioned FAT16 hard-disk image of CYLINDERS x 16 heads x 63 sectors
# (default 32: 15.75 MB), one primary partition from sector 63 written by a
# hand-made MBR, for attributes and real directory order. dosbox-run.sh -i
# mounts it with that geometry.
make_hd_image() {
  local image=$1 cylinders=${2:-32}
  local sectors=$((cylinders * 16 * 63)) part_sectors
  part_sectors=$((sectors - 63))
  truncate -s $((sectors * 512)) "$image"
  # Partition entry: bootable, first sector CHS 0/1/1, type 06h (FAT16),
  # last sector CHS (cylinders-1)/15/63, LBA start 63, LBA length.
  local c=$((cylinders - 1))
  printf "\x80\x01\x01\x00\x06\x0f$(hex8 $(( (c >> 2 & 0xC0) | 63 )))$(hex8 $((c & 255)))" |
    dd of="$image" bs=1 seek=446 conv=notrunc status=none
  printf "$(le32 63)$(le32 $part_sectors)" | dd of="$image" bs=1 seek=454 conv=notrunc status=none
  printf '\x55\xaa' | dd of="$image" bs=1 seek=510 conv=notrunc status=none
  mkfs.fat -F 16 --offset 63 -h 63 -g 16/63 "$image" $((part_sectors / 2)) >/dev/null ||
    fail "mkfs.fat failed on $image"
}

# A formatted 1.44 MB floppy image, for dosbox-run.sh -a (drive A:).
make_floppy_image() {
  rm -f "$1"
  mkfs.fat -C "$1" 1440 >/dev/null || fail "mkfs.fat failed on $1"
}

# A formatted floppy image to fill up, for a full disk on A:: 360 KB, which
# takes little to fill; on FreeDOS 1.44 MB, since QEMU keeps the type of
# the 1.44 MB drive it booted from.
make_small_floppy_image() {
  local kb=360
  [ "$DOS_ENGINE" != freedos ] || kb=1440
  rm -f "$1"
  mkfs.fat -C "$1" $kb >/dev/null || fail "mkfs.fat failed on $1"
}

# mtools on a floppy image.
flop() {
  local tool=$1 image=$2
  shift 2
  MTOOLS_SKIP_CHECK=1 "$tool" -i "$image" "$@" || fail "$tool $* failed on $image"
}

hex8() { printf '\\x%02x' "$1"; }

# A 32-bit little-endian number as printf escapes.
le32() {
  printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255))
}

# mtools on the partition of an image made by make_hd_image.
img() {
  local tool=$1 image=$2
  shift 2
  MTOOLS_SKIP_CHECK=1 "$tool" -i "$image@@32256" "$@" || fail "$tool $* failed on $image"
}

# Runs the scenario function named by the script's argument.
scenario_main() {
  local name=${1:?usage: $(basename "$0") SCENARIO}
  declare -F "scenario_$name" >/dev/null || { echo "no scenario $name" >&2; exit 2; }
  "scenario_$name"
  echo "PASS: $name"
}
