#!/usr/bin/env bash
# commits.sh FOLDLOG: the fold commits each file to the disk before a later
# step relies on it, so a write-behind cache cannot put the steps on disk in
# another order. Over three runs (one that creates the table, one that takes
# a new log after a fold, one that applies a journal a run cut short left
# behind), the host program's calls, as strace sees them, must keep:
# - no write to DAVENOLK.DBF while a write to the journal is not yet
#   committed (fsync);
# - no rename or deletion while a write to the journal, the table or the
#   new table ~FOLDLOG.DBF is not yet committed.
# FOLDLOG is the build with test hooks (FOLDSTOP cuts the second run short).
set -euo pipefail
foldlog=${1:?usage: commits.sh FOLDLOG}
command -v strace >/dev/null || { echo "FAIL: strace is not installed (apt-get install strace)"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/USAGE"
printf 'C:\\USAGE\r\n' > "$dir/H_MERV.INF"
log() { printf '%-50s\r\n' "$@" > "$dir/USAGE/QUARVEN.DAT"; }
fold() {
  DOSDRIVE_C=$dir DOSCLOCK='2026-12-20 12:00:00' \
    strace -f -y -qq -e trace=fsync,fdatasync,write,pwrite64,unlink,unlinkat,rename,renameat,renameat2 \
    -o "$dir/trace.$1" "$foldlog" > "$dir/screen.$1" || true
}

log 'C:\A.EXE' 'C:\B.EXE'
fold 1
log 'C:\A.EXE' 'C:\C.EXE' 'C:\D.EXE'
# Cut short once the journal is whole and a record of it is in the table.
FOLDSTOP=5 fold 2
[ -f "$dir/USAGE/~FOLDLOG.JNL" ] || { echo "FAIL: the cut-short run left no journal"; exit 1; }
fold 3
grep -q "Interrupted fold finished." "$dir/screen.3" || { echo "FAIL: run 3 did not finish the fold"; cat "$dir/screen.3"; exit 1; }

status=0
for run in 1 2 3; do
  awk -v run="$run" '
    function file(line) { if (match(line, /<[^>]*>/)) { f = substr(line, RSTART + 1, RLENGTH - 2); sub(/.*\//, "", f); return f } return "" }
    function fail(what) { print "FAIL: run " run ": " what ": " $0; bad = 1 }
    / (pwrite64|write)\(/ {
      f = file($0)
      if (f == "DAVENOLK.DBF" && pending["~FOLDLOG.JNL"]) fail("the table written before the journal was committed")
      if (f == "DAVENOLK.DBF" || f == "~FOLDLOG.DBF" || f == "~FOLDLOG.JNL") pending[f] = 1
      next
    }
    / f(data)?sync\(/ { pending[file($0)] = 0; next }
    / (unlink|unlinkat|rename|renameat|renameat2)\(/ {
      for (f in pending) if (pending[f]) fail(f " not committed before")
    }
    END { exit bad }' "$dir/trace.$run" || status=1
done
grep -q 'fsync(.*~FOLDLOG.JNL' "$dir/trace.2" || { echo "FAIL: the journal was never committed"; status=1; }
[ "$status" = 0 ] && echo "PASS: every step committed before the next relies on it"
exit "$status"
