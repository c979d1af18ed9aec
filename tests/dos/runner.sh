#!/usr/bin/env bash
# runner.sh SCENARIO: the second engine's runner itself (dosbox-x-run.sh).
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

# An engine that dies (exit status 3 of dosbox-x-run.js) is started again at
# most twice, then the run fails as an engine crash; other ends are final.
# A stand-in runner plays the engine: it exits with the next status of its
# list and counts its starts.
scenario_engine_crash() {
  scenario_new
  cat > "$SCENARIO_DIR/stand-in.js" <<'JS'
const fs = require("fs"), dir = process.argv[process.argv.length - 1];
const plan = fs.readFileSync(dir + "/plan", "utf8").trim().split(" ");
const starts = fs.existsSync(dir + "/starts") ? Number(fs.readFileSync(dir + "/starts", "utf8")) : 0;
fs.writeFileSync(dir + "/starts", String(starts + 1));
process.exit(Number(plan[Math.min(starts, plan.length - 1)]));
JS
  local case plan want starts status
  for case in "3 3 3 3:3:3" "3 0:0:2" "3 3 0:0:3" "124:124:1" "1:1:1" "0:0:1" "3 124:124:2"; do
    IFS=: read -r plan want starts <<< "$case"
    echo "$plan" > "$SCENARIO_DIR/plan"
    rm -f "$SCENARIO_DIR/starts"
    status=0
    DOSBOX_X_RUNNER=$SCENARIO_DIR/stand-in.js "$SCENARIO_HERE/dosbox-x-run.sh" -t 5 "$SCENARIO_DIR" \
      2> "$SCENARIO_DIR/err" || status=$?
    [ "$status" == "$want" ] || fail "ends $plan: status $status, not $want"
    [ "$(cat "$SCENARIO_DIR/starts")" == "$starts" ] || fail "ends $plan: $(cat "$SCENARIO_DIR/starts") starts, not $starts"
  done
  echo 3 > "$SCENARIO_DIR/plan"
  rm -f "$SCENARIO_DIR/starts"
  DOSBOX_X_RUNNER=$SCENARIO_DIR/stand-in.js "$SCENARIO_HERE/dosbox-x-run.sh" "$SCENARIO_DIR" 2> "$SCENARIO_DIR/err" &&
    fail "three engine crashes passed"
  grep -q 'engine crash' "$SCENARIO_DIR/err" || fail "no engine crash named:"$'\n'"$(cat "$SCENARIO_DIR/err")"
}

scenario_main "$@"
