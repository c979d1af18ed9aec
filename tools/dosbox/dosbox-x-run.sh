#!/usr/bin/env bash
# dosbox-x-run.sh [-t SECONDS] [-i HDIMAGE] [-a FLOPPYIMAGE] [-d LETTER] [-c CYCLES] [-v] DIR
#
# dosbox-run.sh's run of C:\RUN.BAT on the second DOS engine, DOSBox-X
# (dosbox-x-run.js, the npm package emulators installed by npm ci): the same
# options, the same DIR, the same results. When the engine itself dies (a
# WebAssembly RuntimeError, not a fault of the DOS programs) the run starts
# again from the same files, at most twice; a third death fails the run as an
# engine crash. Exit status: the runner's (0 lines done, 124 time-out, 3
# engine crash, 1 other failure, 2 usage). DOSBOX_X_RUNNER names another
# runner script (the harness's own test).
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command -v node >/dev/null ||
  { echo "dosbox-x-run.sh: node is not installed (apt-get install nodejs npm; npm ci)" >&2; exit 1; }
# The engine's 20 MB of WebAssembly compiled by the baseline compiler only: a
# run is short, and the optimising tier's compile in the background cost
# more CPU than it won (one core: logger.sh install 2.1-2.7 s -> 1.5-1.7 s,
# report_large.sh 14-18 s -> 12-14 s).
for attempt in 1 2 3; do
  # The whole stack in a crash log: the engine's frames are named in its
  # symbols file (node_modules/emulators/dist/wdosbox-x.js.symbols).
  node --stack-trace-limit=60 --liftoff-only "${DOSBOX_X_RUNNER:-$here/dosbox-x-run.js}" "$@"
  status=$?
  [ $status -eq 3 ] || exit $status
  dir=${*: -1}
  [ -f "$dir/dosbox-x.log" ] && cp "$dir/dosbox-x.log" "$dir/dosbox-x.crash$attempt.log"
  echo "dosbox-x-run.sh: engine crash in run $attempt of at most 3 (its echo: $dir/dosbox-x.crash$attempt.log)" >&2
done
echo "dosbox-x-run.sh: the engine crashed three times: failed as an engine crash" >&2
exit 3
