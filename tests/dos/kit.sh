#!/usr/bin/env bash
# kit.sh SCENARIO: the table kit in DOSBox, through the KITPOOL probe.
source "$(dirname "$0")/../../tools/dosbox/scenario.sh"

# An index of 3,000 names (about 430 pages) looked up name by name: with the
# default DBPOOL most of the pool is a block of DOS memory and a lookup reads
# less than a page and a half from disk; with DBPOOL=9 the pool is the
# program's own 18 pages and reads more. Every name is found both times and
# the block goes back to DOS.
scenario_page_pool() {
  scenario_new
  local n=3000
  perl -e 'printf "C:\\D%d\\F%04d.EXE\n", $_ % 37, $_ for 1 .. $ARGV[0]' $n |
    perl "$(dirname "$0")/../../tools/bench/usage_table.pl" "$SCENARIO_DIR/DAVENOLK.DBF" || fail "usage_table.pl"
  scenario_batch 'KITPOOL > P1.TXT' 'set DBPOOL=9' 'KITPOOL > P2.TXT'
  scenario_run
  local f
  for f in P1.TXT P2.TXT; do
    [ "$(probe_value $f FOUND)" == $n ] || fail "$f: $(probe_value $f FOUND) of $n names found"
    [ "$(probe_value $f KEPT)" == 0 ] || fail "$f: $(probe_value $f KEPT) bytes of DOS memory kept"
  done
  [ "$(probe_value P1.TXT FAR)" == 110 ] || fail "default pool: $(probe_value P1.TXT FAR) far pages, not 110"
  [ "$(probe_value P2.TXT FAR)" == 0 ] || fail "DBPOOL=9: $(probe_value P2.TXT FAR) far pages"
  local far near
  far=$(probe_value P1.TXT READS100) near=$(probe_value P2.TXT READS100)
  echo "page reads per lookup x 100: $far with the far pool, $near without"
  [ "$far" -le 150 ] || fail "default pool: $far page reads per 100 lookups"
  [ "$near" -gt "$far" ] || fail "DBPOOL=9 read no more than the far pool ($near, $far)"
}

scenario_main "$@"
