#!/usr/bin/env bash
# screens.sh: runs the pipeline (tools/pipeline.sh) and renders its DOS
# screens as the README's pictures in docs/screens/. BUILD_DIR as for the
# pipeline.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
run=$(mktemp -d "${TMPDIR:-/tmp}/screens.XXXXXX")
trap 'rm -rf "$run"' EXIT
"$top/tools/pipeline.sh" -o "$run/out" > /dev/null
mkdir -p "$top/docs/screens"
for shot in 1:install 2:logging 3:fold-and-find 4:report; do
  "$here/screen-png.sh" "$run/out/S${shot%%:*}.TXT" "$top/docs/screens/${shot#*:}.png"
done
"$here/screen-png.sh" "$run/out/C/H_MERV/DATA/STATS.TXT" "$top/docs/screens/stats.png"
