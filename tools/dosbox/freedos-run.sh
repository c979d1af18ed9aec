#!/usr/bin/env bash
# freedos-run.sh [-t SECONDS] [-i HDIMAGE] [-a FLOPPYIMAGE] [-b FLOPPYIMAGE] [-d LETTER] [-c CYCLES] [-v] DIR
#
# dosbox-run.sh's run of C:\RUN.BAT on a real DOS kernel: FreeDOS, booted
# by QEMU without a window from a fresh copy of its boot floppy (the image
# named by FREEDOS_IMAGE, default ../shared/freedos/FREEDOS.IMG beside the
# project's top directory). The same options, the same DIR, the same
# results: C: is DIR itself (copied onto a FAT hard-disk image before the
# run and back after it: files made, changed and deleted), or with -i the
# partitioned FAT image made by scenario.sh's make_hd_image; -a puts a
# floppy image on A:; -b (this runner's own) puts a 1.44 MB floppy image in
# a second floppy drive, B:, from the start; -d LETTER (with -i) makes DIR
# drive LETTER: instead
# (RUN.BAT run with C:\ current). Afterwards DIR/screen.txt holds the final
# text screen and DIR/SCREEN.TXT the dump itself. -c runs QEMU with a clock
# that counts instructions (about CYCLES per emulated millisecond) instead
# of the host's.
#
# Nothing of the harness lands on C: or on DIR: CONFIG.SYS and AUTOEXEC.BAT
# are on the boot floppy; the runner's batch, the way out, SCRDUMP.COM, the
# shell and the screen dump on a hard disk of their own, the harness drive D:
# (DIR, with -d, is the third disk, E:, given its letter by ASSIGN), with
# the boot floppy's tools (SHARE, MEM, CHOICE, ...) in D:\BIN on the PATH.
# The boot floppy is A: while DOS starts; with -a the floppy image is put in
# its place before RUN.BAT starts (the runner's batch tells QEMU through
# port E9h, QEMU's monitor changes the disk and presses a key).
#
# FREEDOS_FLOPPY=read-only puts the -a floppy image in write-protected;
# FREEDOS_FLOPPY=none (without -a) takes the boot floppy out once DOS has
# started: A: is then a drive with no disk.
# FREEDOS_CONFIG holds lines for CONFIG.SYS before its SHELL line (DEVICE=
# HIMEM and EMM386, DOS=HIGH,UMB); FREEDOS_START holds batch lines run
# before RUN.BAT (SHARE). The way out is a write to port
# F4h (QEMU's isa-debug-exit). DIR/freedos.log is QEMU's output and the
# configuration. Exit status: 0 when the lines ran to their end, 124 when
# the time-out (four times -t, default 60 s) ended them, 1 on any other
# failure, 2 on bad usage.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)

timeout_s=60 image= floppy= floppy_b= harness= verbose= cycles=
usage="usage: $0 [-t SECONDS] [-i HDIMAGE] [-a FLOPPYIMAGE] [-b FLOPPYIMAGE] [-d LETTER] [-c CYCLES] [-v] DIR"
while getopts "t:i:a:b:d:c:v" opt; do
  case $opt in
    t) timeout_s=$OPTARG ;;
    i) image=$(realpath "$OPTARG") ;;
    a) floppy=$(realpath "$OPTARG") ;;
    b) floppy_b=$(realpath "$OPTARG") ;;
    d) harness=${OPTARG^^} ;;
    c) cycles=$OPTARG ;;
    v) verbose=1 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 1 ] || { echo "$usage" >&2; exit 2; }
# A scenario's time-out is a ceiling for a hung run, set for the DOSBox
# engines; QEMU's software CPU runs the same batch several times slower
# (BRISDAL's 6,000-name directory: 19 s on DOSBox-X, 100 s here, more on a
# busy machine), so the ceiling here is four times as high.
timeout_s=$((timeout_s * 4))
# What goes into A: once DOS has started: nothing changed, the floppy image
# (as it is or write-protected), or no disk.
change=
[ -z "$floppy" ] || change="change floppy0 $floppy raw"
case ${FREEDOS_FLOPPY:-} in
  '') ;;
  read-only) [ -n "$floppy" ] || { echo "freedos-run.sh: FREEDOS_FLOPPY=read-only needs -a" >&2; exit 2; }
             change="$change read-only" ;;
  none) [ -z "$floppy" ] || { echo "freedos-run.sh: FREEDOS_FLOPPY=none takes no -a" >&2; exit 2; }
        change="eject -f floppy0" ;;
  *) echo "freedos-run.sh: FREEDOS_FLOPPY must be read-only or none" >&2; exit 2 ;;
esac
dir=$(realpath "$1")
if [ -n "$harness" ]; then
  [[ $harness == [B-Z] && $harness != [CD] ]] ||
    { echo "freedos-run.sh: -d needs a drive letter other than A:, C: and D:" >&2; exit 2; }
  [ -n "$image" ] || { echo "freedos-run.sh: -d needs -i (C: an image of its own)" >&2; exit 2; }
  [ -z "$floppy_b" ] || [ "$harness" != B ] || { echo "freedos-run.sh: -b takes B:, -d B cannot" >&2; exit 2; }
fi

boot_image=${FREEDOS_IMAGE:-$top/../shared/freedos/FREEDOS.IMG}
[ -f "$boot_image" ] || { echo "freedos-run.sh: no FreeDOS boot floppy at $boot_image (FREEDOS_IMAGE)" >&2; exit 1; }
command -v qemu-system-i386 >/dev/null ||
  { echo "freedos-run.sh: qemu-system-i386 is not installed (apt-get install qemu-system-x86)" >&2; exit 1; }
bin=${DOS_BIN:-$top/build/dos}
[ -f "$bin/SCRDUMP.COM" ] || { echo "freedos-run.sh: no $bin/SCRDUMP.COM (DOS_BIN)" >&2; exit 1; }

export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1
work=$(mktemp -d "${TMPDIR:-/tmp}/freedos.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$dir/freedos.log
rm -f "$dir/SCREEN.TXT" "$dir/screen.txt" "$log"

# A partitioned FAT16 image (make_hd_image's layout) of at least 32
# cylinders, big enough for BYTES of files.
new_disk() {
  local file=$1 bytes=$2 cylinders
  cylinders=$(( (bytes * 3 / 2 + 4 * 1048576) / 516096 + 1 ))
  [ $cylinders -ge 32 ] || cylinders=32
  (source "$here/scenario.sh" && make_hd_image "$file" "$cylinders") >/dev/null
}
# The files of DIR that go onto a drive: every entry but the runner's own
# and the images of the run.
dir_entries() {
  find "$dir" -mindepth 1 -maxdepth 1 ! -name screen.txt ! -name SCREEN.TXT ! -name 'freedos.*' \
    ! -path "${image:-/-}" ! -path "${floppy:-/-}" ! -path "${floppy_b:-/-}" -printf '%P\n' | sort
}
# DIR onto the partition of a fresh disk image.
dir_to_disk() {
  local file=$1 entries=()
  mapfile -t entries < <(dir_entries)
  new_disk "$file" "$(du -sb "$dir" | cut -f1)"
  [ ${#entries[@]} -eq 0 ] || (cd "$dir" && mcopy -s -Q -i "$file@@32256" "${entries[@]}" ::/) ||
    { echo "freedos-run.sh: cannot copy $dir onto a FAT image" >&2; exit 1; }
}
# DIR as the disk left it: files made and changed written, the files and
# directories sent in that DOS deleted removed. DOS names are upper case:
# an entry takes the spelling of the host entry of that name.
disk_to_dir() {
  local file=$1 out=$work/out
  rm -rf "$out"
  mkdir "$out"
  mcopy -s -n -Q -i "$file@@32256" ::/ "$out/" 2>/dev/null || true
  declare -A host=() seen=()
  local p
  while IFS= read -r p; do host[${p^^}]=$p; done < <(cd "$dir" && dir_entries | while IFS= read -r e; do
    find "$e" -printf '%p\n'; done)
  while IFS= read -r p; do
    local key=${p^^} target
    seen[$key]=1
    target=${host[$key]:-$p}
    if [ -d "$out/$p" ]; then
      mkdir -p "$dir/$target"
    elif ! cmp -s "$out/$p" "$dir/$target"; then
      cp "$out/$p" "$dir/$target"
    fi
  done < <(cd "$out" && find . -mindepth 1 -printf '%P\n' | sort)
  for p in $(printf '%s\n' "${!host[@]}" | sort -r); do
    [ -n "${seen[$p]:-}" ] && continue
    local gone=$dir/${host[$p]}
    if [ -d "$gone" ]; then rmdir "$gone" 2>/dev/null || true; else rm -f "$gone"; fi
  done
}

# The boot floppy, with this run's CONFIG.SYS and AUTOEXEC.BAT.
dos_lines() { printf '%s\r\n' "$@"; }
# Lines given in one variable, one a line.
dos_text() { [ -z "$1" ] || printf '%s\n' "$1" | sed 's/\r*$/\r/'; }
cp "$boot_image" "$work/BOOT.IMG"
chmod u+w "$work/BOOT.IMG"
{
  dos_lines FILES=40 BUFFERS=20 LASTDRIVE=Z
  dos_text "${FREEDOS_CONFIG:-}"
  # The shell reloads itself from D: (COMSPEC), which stays when A: is changed.
  dos_lines 'SHELL=A:\COMMAND.COM D:\ /E:1024 /P'
} > "$work/CONFIG.SYS"
dos_lines '@echo off' 'set PATH=D:\BIN;D:\' 'D:\GO.BAT' > "$work/AUTOEXEC.BAT"
mcopy -o -i "$work/BOOT.IMG" "$work/CONFIG.SYS" "$work/AUTOEXEC.BAT" ::/

# The harness drive D:. QEXIT.COM is the way out (mov al,0; out 0F4h,al;
# int 20h). With -a, SWAP.COM tells QEMU that the floppy may be changed (an
# "S" to port E9h) and waits for the key that says it was.
mkdir "$work/D"
printf '\xb0\x00\xe6\xf4\xcd\x20' > "$work/D/QEXIT.COM"
# The screen dump as ~DUMP.COM, a name with a "~", which the logger leaves
# out (the shell passes the full name to DOS).
cp "$bin/SCRDUMP.COM" "$work/D/~DUMP.COM"
mcopy -n -i "$work/BOOT.IMG" ::/COMMAND.COM "$work/D/COMMAND.COM"
mcopy -s -n -i "$work/BOOT.IMG" ::/FREEDOS/BIN "$work/D/"
printf '\xb0\x53\xe6\xe9\xb4\x00\xcd\x16\xcd\x20' > "$work/D/SWAP.COM"
run='C:\RUN.BAT'
{
  dos_lines '@echo off'
  [ -z "$change" ] || dos_lines 'D:\SWAP'
  dos_text "${FREEDOS_START:-}"
  [ -z "$harness" ] || { dos_lines "ASSIGN $harness=E > NUL"; run="$harness:\\RUN.BAT"; }
  dos_lines 'C:' 'cd \' "call $run" '@echo off' 'D:\~DUMP D:\~SCREEN.TXT' 'D:\QEXIT'
} > "$work/D/GO.BAT"
new_disk "$work/D.IMG" 0
mcopy -s -i "$work/D.IMG@@32256" "$work/D/"* ::/

c_image=$image
if [ -z "$image" ]; then
  [ -f "$dir/RUN.BAT" ] || { echo "freedos-run.sh: no RUN.BAT in $dir" >&2; exit 1; }
  c_image=$work/C.IMG
  dir_to_disk "$c_image"
fi
drives=(-drive "file=$work/BOOT.IMG,format=raw,if=floppy,index=0"
  -drive "file=$c_image,format=raw,if=ide,index=0" -drive "file=$work/D.IMG,format=raw,if=ide,index=1")
[ -z "$floppy_b" ] || drives+=(-drive "file=$floppy_b,format=raw,if=floppy,index=1")
if [ -n "$harness" ]; then
  dir_to_disk "$work/E.IMG"
  drives+=(-drive "file=$work/E.IMG,format=raw,if=ide,index=2")
fi
clock=()
if [ -n "$cycles" ]; then
  # Nanoseconds per instruction as a power of two.
  shift_n=$(awk -v c="$cycles" 'BEGIN { s = 0; while (2 ^ (s + 1) <= 1e6 / c) s++; print s }')
  clock=(-icount "shift=$shift_n")
fi

{ echo "CONFIG.SYS:"; tr -d '\r' < "$work/CONFIG.SYS"; echo "D:\\GO.BAT:"; tr -d '\r' < "$work/D/GO.BAT"; } > "$log"
status=0
if [ -z "$change" ]; then
  timeout "$timeout_s" qemu-system-i386 -m 16 -display none -nic none -no-reboot -boot a "${drives[@]}" "${clock[@]}" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 >> "$log" 2>&1 || status=$?
else
  # The floppy is changed through QEMU's monitor once SWAP.COM asks for it.
  mkfifo "$work/monitor"
  : > "$work/debug.txt"
  timeout "$timeout_s" qemu-system-i386 -m 16 -display none -nic none -no-reboot -boot a "${drives[@]}" "${clock[@]}" \
    -device isa-debug-exit,iobase=0xf4,iosize=0x04 -debugcon "file:$work/debug.txt" \
    -monitor stdio < "$work/monitor" 2>> "$log" > /dev/null &
  qemu=$!
  exec 3> "$work/monitor"
  end=$((SECONDS + timeout_s))
  while ! grep -q S "$work/debug.txt" && kill -0 $qemu 2>/dev/null && [ $SECONDS -lt $end ]; do sleep 0.05; done
  # The kernel takes a floppy read less than 2 s ago to be the same disk
  # (the BIOS reports no change line): the key comes after that.
  printf '%s\n' "$change" >&3
  sleep 2.2
  printf 'sendkey ret\n' >&3
  wait $qemu || status=$?
  exec 3>&-
fi
# QEMU's status for the way out's 0 is 1 (value * 2 + 1).
case $status in
  1) status=0 ;;
  124) echo "freedos-run.sh: FreeDOS ran longer than $timeout_s s and was stopped" >&2 ;;
  0) echo "freedos-run.sh: QEMU ended without the way out (see $log)" >&2; status=1 ;;
  *) echo "freedos-run.sh: QEMU failed with status $status (see $log)" >&2 ;;
esac
[ -n "$verbose" ] && cat "$log" >&2

# The drives back where they came from; the screen dump from D:.
[ -n "$image" ] || disk_to_dir "$c_image"
[ -z "$harness" ] || disk_to_dir "$work/E.IMG"
if mcopy -n -i "$work/D.IMG@@32256" ::~SCREEN.TXT "$dir/SCREEN.TXT" 2>/dev/null; then
  tr -d '\r' < "$dir/SCREEN.TXT" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' > "$dir/screen.txt"
elif [ $status -eq 0 ]; then
  echo "freedos-run.sh: no screen dump (see $log)" >&2
  status=1
fi
exit $status
