#!/usr/bin/env bash
# Every whole machine of tests/machines-whole replays to its twin's report of tests/machines,
# byte for byte, and tells the same steps: the processors above 31 and the system's views
# change nothing that the 32-bit view counts or tells. What the whole machine adds is its own:
# --json's machine (its truth line's counts; null for the twin), --explain's "The whole
# machine", and --svg's squares, one for each processor, the ones the server's count saw filled.
# The 384-processor machine gives its counts, the unchanged report and the reason for the
# difference in all three outputs.
# Usage: whole_replay.sh QCPU-REPLAY WHOLE-MACHINES-DIR MACHINES-DIR
set -euo pipefail
replay=$1 whole=$2 twins=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v jq >/dev/null || { echo "SKIPPED: jq is not installed: the JSON is not read"; exit 77; }
command -v xmllint >/dev/null ||
  { echo "SKIPPED: xmllint is not installed (Debian package libxml2-utils)"; exit 77; }

# steps FILE: the explanation from its steps on, which the whole machine does not change.
steps() { sed -n '/^How the report was reached/,$p' "$1"; }

count=0
for profile in "$whole"/*.profile; do
  name=$(basename "$profile")
  [ -f "$twins/$name" ] || fail "$name has no twin in $twins"
  for option in "" --explain --json --svg; do
    # shellcheck disable=SC2086
    "$replay" $option "$profile" >"$work/whole$option" || fail "$name $option: exit status $?"
    # shellcheck disable=SC2086
    "$replay" $option "$twins/$name" >"$work/twin$option" || fail "$name twin $option: exit status $?"
  done
  cmp -s "$work/whole" "$work/twin" || fail "$name: the report is not its twin's"
  cmp -s <(steps "$work/whole--explain") <(steps "$work/twin--explain") ||
    fail "$name: the steps of --explain are not its twin's"
  grep -q '^The whole machine$' "$work/whole--explain" || fail "$name: --explain tells no whole machine"
  ! grep -q '^The whole machine$' "$work/twin--explain" || fail "$name: its twin tells a whole machine"

  # --json: the report's members as the twin's; the machine as the truth line says.
  report='[.logicalCpus, .cores, .physicalPackages, .configuration, .method]'
  [ "$(jq -c "$report" "$work/whole--json")" = "$(jq -c "$report" "$work/twin--json")" ] ||
    fail "$name: --json's report is not its twin's"
  [ "$(jq -c '[.machine, .differences, .reasons]' "$work/twin--json")" = '[null,null,null]' ] ||
    fail "$name: its twin has a whole machine: $(cat "$work/twin--json")"
  truth=$(sed -nE 's/^# truth: ([0-9]+) logical, ([0-9]+) cores, ([0-9]+) packages, SMT (on|off) \(the whole machine\)$/\1 \2 \3 \4/p' "$profile")
  stated=$(jq -r '"\(.machine.logicalCpus) \(.machine.cores) \(.machine.physicalPackages) \(if .machine.smt then "on" else "off" end)"' "$work/whole--json")
  [ "$stated" = "$truth" ] || fail "$name: --json's machine is '$stated', its truth '$truth'"

  # --svg: a square for each processor, filled for those the server's count saw.
  xmllint --noout "$work/whole--svg" || fail "$name: the picture is not well-formed"
  drawn=$(xmllint --xpath "concat(count(//*[@class='whole-cpu']), ' ', count(//*[@class='whole-cpu'][@data-seen='1']))" "$work/whole--svg")
  seen=$(jq -r '.logicalCpus' "$work/whole--json")
  [ "$drawn" = "${truth%% *} $seen" ] || fail "$name: squares drawn and filled '$drawn', expected '${truth%% *} $seen'"
  count=$((count + 1))
done
[ "$count" -eq 31 ] || fail "$count whole machines, expected 31"

# The 384-processor machine: its counts, the server's unchanged report and the reason for the
# difference, in each output.
zen4=AMD-19h-Zen4-2xEpyc-9654.profile
"$replay" "$whole/$zen4" >"$work/report"
grep -qx 'The Quorvantel Server will consider this system to have 1 CPUs\?\.' "$work/report" ||
  fail "384 processors: the report changed: $(cat "$work/report")"
"$replay" --json "$whole/$zen4" >"$work/json"
[ "$(jq -c '[.physicalPackages, .machine.logicalCpus, .machine.cores, .machine.physicalPackages, ([.reasons[].reason] | index("beyondView") != null)]' "$work/json")" = '[1,384,192,2,true]' ] ||
  fail "384 processors: --json says $(cat "$work/json")"
"$replay" --explain "$whole/$zen4" | tr -s ' \n' ' ' >"$work/explain"
for words in "so the server will count 1 CPU. The whole machine has 2, so this count is too low" \
  "the whole machine 384 192 2 in use" "Only the first 32 logical processors are seen" \
  "1 package of the machine's 2 holds none of them"; do
  grep -qF "$words" "$work/explain" || fail "384 processors: --explain does not say '$words'"
done
"$replay" --svg "$whole/$zen4" >"$work/svg"
xmllint --xpath "//*[local-name()='text']/text()" "$work/svg" | tr -s ' \n' ' ' >"$work/svg-text"
for words in "384 logical processors in 192 cores and 2 packages" \
  "Only the first 32 logical processors are seen"; do
  grep -qF "$words" "$work/svg-text" || fail "384 processors: --svg does not say '$words'"
done
echo "$count whole machines replay to their twins' reports and steps, each with its whole machine"
