#!/usr/bin/env bash
# dosbox-run.sh [-t SECONDS] [-i HDIMAGE] [-a FLOPPYIMAGE] [-d LETTER] [-c CYCLES] [-v] DIR
#
# Runs C:\RUN.BAT in DOSBox without a window and leaves the results in DIR.
# C: is DIR itself, or with -i a partitioned FAT hard-disk image (made by
# scenario.sh's make_hd_image) that holds RUN.BAT, to which DIR/SCRDUMP.COM is
# copied; -a mounts a floppy image as A:. Afterwards the
# final text screen is in DIR/screen.txt (25 rows as the screen dump probe
# SCRDUMP.COM saw them, trailing blank rows removed, LF line ends): RUN.BAT
# must not end with EXIT, and SCRDUMP.COM must be on C: (scenario.sh puts it
# there). The DOSBox configuration and its log stay in DIR/dosbox.conf and
# DIR/dosbox.log. -c runs the plain CPU core at a fixed cycle count (for
# timings) instead of as fast as it can. -v prints the DOSBox log. Exit status: DOSBox's, 124 when
# the timeout (default 60 s) ended it.
#
# -d LETTER (with -i) keeps every file of the harness off C:: DIR is then
# drive LETTER: instead, a drive of its own, and holds RUN.BAT and
# SCRDUMP.COM; RUN.BAT runs as DIR/RUN.BAT with C:\ as the current
# directory, the runner's own batch stays in DIR, the final screen dump is
# written there, and nothing is copied to the image. RUN.BAT takes screen
# dumps of its own with the lines "LETTER:", "SCRDUMP NAME" and "C:" (a
# logger resident meanwhile logs them: tools/pipeline.sh names its copy
# and its dumps with a "~", which the logger leaves out).
set -euo pipefail

timeout_s=60 image= floppy= harness= verbose= cpu="core=auto
cycles=max"
usage="usage: $0 [-t SECONDS] [-i HDIMAGE] [-a FLOPPYIMAGE] [-d LETTER] [-c CYCLES] [-v] DIR"
while getopts "t:i:a:d:c:v" opt; do
  case $opt in
    t) timeout_s=$OPTARG ;;
    i) image=$(realpath "$OPTARG") ;;
    a) floppy=$(realpath "$OPTARG") ;;
    d) harness=${OPTARG^^} ;;
    c) cpu="core=normal
cycles=fixed $OPTARG" ;;
    v) verbose=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
dir=$(realpath "$1")
if [ -n "$harness" ]; then
  [[ $harness == [B-Z] && $harness != C ]] ||
    { echo "dosbox-run.sh: -d needs a drive letter other than A: and C:" >&2; exit 2; }
  [ -n "$image" ] || { echo "dosbox-run.sh: -d needs -i (C: an image of its own)" >&2; exit 2; }
fi

if ! command -v dosbox >/dev/null; then
  echo "dosbox-run.sh: dosbox is not installed (apt-get install dosbox)" >&2
  exit 1
fi

if [ -n "$image" ]; then
  # The geometry of scenario.sh's make_hd_image: 16 heads, 63 sectors.
  cylinders=$(( $(stat -c %s "$image") / (512 * 16 * 63) ))
  mount_c="imgmount c \"$image\" -t hdd -fs fat -size 512,63,16,$cylinders"
else
  mount_c="mount c \"$dir\""
fi
mount_a=
[ -n "$floppy" ] && mount_a="imgmount a \"$floppy\" -t floppy"
mount_harness= start=SCENARIO.BAT run=RUN.BAT dump=
if [ -n "$harness" ]; then
  mount_harness="mount $harness \"$dir\""
  start="$harness:\\SCENARIO.BAT" run="$harness:\\RUN.BAT" dump="$harness:\r\n"
fi

cat > "$dir/dosbox.conf" <<CONF
[sdl]
output=surface
[dosbox]
memsize=16
[cpu]
$cpu
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
@echo off
$mount_c
$mount_a
$mount_harness
c:
$start
CONF
# DOSBox echoes autoexec lines that follow a CALL; a batch of our own does not.
printf '@echo off\r\ncall %s\r\n%b@SCRDUMP SCREEN.TXT\r\n@exit\r\n' "$run" "$dump" > "$dir/SCENARIO.BAT"
if [ -n "$image" ] && [ -z "$harness" ]; then
  MTOOLS_SKIP_CHECK=1 mcopy -o -i "$image@@32256" "$dir/SCENARIO.BAT" "$dir/SCRDUMP.COM" ::/
fi

rm -f "$dir/SCREEN.TXT" "$dir/screen.txt"
status=0
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout "$timeout_s" dosbox -conf "$dir/dosbox.conf" -noconsole \
  >"$dir/dosbox.log" 2>&1 || status=$?
[ -n "$verbose" ] && cat "$dir/dosbox.log" >&2

# From an image, the files the scenario wants back are copied out by the
# caller with mcopy; the screen dump is fetched here.
if [ -n "$image" ] && [ -z "$harness" ]; then
  MTOOLS_SKIP_CHECK=1 mcopy -o -n -i "$image@@32256" ::SCREEN.TXT "$dir/SCREEN.TXT" 2>/dev/null || true
fi
if [ -f "$dir/SCREEN.TXT" ]; then
  tr -d '\r' < "$dir/SCREEN.TXT" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' > "$dir/screen.txt"
elif [ $status -eq 0 ]; then
  echo "dosbox-run.sh: no screen dump in $dir (SCRDUMP.COM missing or DOSBox failed)" >&2
  status=1
fi
[ $status -eq 124 ] && echo "dosbox-run.sh: DOSBox ran longer than $timeout_s s and was stopped" >&2
exit $status
