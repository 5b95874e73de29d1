#!/usr/bin/env bash
# qcpu-replay --explain and --json. On every real machine, as recorded (Windows 6.1: the
# relationship table) and as Windows XP (the APIC identifiers): the explanation states the
# report's counts and configuration and ends with the plain replay's report, byte for byte;
# the JSON parses and agrees with the report. Three fixtures' explanations match their golden
# text. A malformed profile or a missing file gives the same message and status with the
# options as without.
# Usage: explain_replay.sh QCPU-REPLAY MACHINES-FOLDER GOLDEN-FOLDER
set -euo pipefail
replay=$1 machines=$2 golden=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The configuration code and name behind each classification line of the report.
configuration_of() {
  case $1 in
    "Unable to detect single/multi-core status and SMT configuration.") echo 0 Undetermined ;;
    "This system is single-core and SMT enabled.") echo 1 SingleCoreSmtEnabled ;;
    "This system is single-core and SMT disabled.") echo 2 SingleCoreSmtDisabled ;;
    "This system is single-core and not SMT capable.") echo 3 SingleCoreNotSmtCapable ;;
    "This system is multi-core and not SMT capable.") echo 4 MultiCoreNotSmtCapable ;;
    "This system is multi-core and SMT enabled.") echo 5 MultiCoreSmtEnabled ;;
    "This system is multi-core and SMT disabled.") echo 6 MultiCoreSmtDisabled ;;
    *) echo "? ?" ;;
  esac
}

# check NAME PROFILE METHOD: the three outputs of one profile agree; METHOD as the JSON names it.
check() {
  local name=$1 profile=$2 method=$3
  "$replay" "$profile" >"$work/report" || fail "$name: exit status $?"
  "$replay" --explain "$profile" >"$work/explained" || fail "$name --explain: exit status $?"
  "$replay" --json "$profile" >"$work/json" || fail "$name --json: exit status $?"

  local size
  size=$(wc -c <"$work/report")
  tail -c "$size" "$work/explained" | cmp -s - "$work/report" ||
    fail "$name: the explanation does not end with the report"
  ! grep -q 'does not follow these steps' "$work/explained" ||
    fail "$name: the explanation lost the log of calls"

  local counts code configuration stated
  counts=$(sed -nE 's/^Logical CPUs = ([0-9]+), cores = ([0-9]+), physical packages = ([0-9]+)$/\1 \2 \3/p' \
    "$work/report")
  read -r code configuration < <(configuration_of "$(sed -n 3p "$work/report")")
  stated=$(sed -nE 's/^Result: ([0-9]+) logical CPUs?, ([0-9]+) cores?, ([0-9]+) physical packages?, ([A-Za-z]+)\.$/\1 \2 \3 \4/p' \
    "$work/explained")
  [ "$stated" = "$counts $configuration" ] ||
    fail "$name: the explanation states '$stated', the report '$counts $configuration'"

  stated=$(jq -r '"\(.logicalCpus) \(.cores) \(.physicalPackages) \(.configuration) \(.configurationName) \(.method)"' \
    "$work/json") || fail "$name: the JSON does not parse: $(cat "$work/json")"
  [ "$stated" = "$counts $code $configuration $method" ] ||
    fail "$name: the JSON says '$stated', expected '$counts $code $configuration $method'"
}

machine_count=0
for profile in "$machines"/*.profile; do
  name=$(basename "$profile" .profile)
  check "$name" "$profile" relationshipTable
  sed 's/^windows 6\.1/windows 5.1/' "$profile" >"$work/xp.profile"
  grep -q '^windows 5\.1' "$work/xp.profile" || fail "$name: no 'windows 6.1' line to change"
  check "$name as Windows XP" "$work/xp.profile" apicIdentifiers
  machine_count=$((machine_count + 1))
done
[ "$machine_count" -gt 0 ] || fail "no machine profile in $machines"

# Golden explanations: through the table, through the APIC identifiers with a widened process
# mask, and ending in the last resort.
for expected in "$golden"/*.explain; do
  profile=${expected%.explain}.profile
  "$replay" --explain "$profile" >"$work/explained" || fail "$profile: exit status $?"
  diff -u "$expected" "$work/explained" || fail "$(basename "$profile"): not the golden explanation"
done
check "apic-widened" "$golden/apic-widened.profile" apicIdentifiers
check "last-resort" "$golden/last-resort.profile" processorCount
"$replay" --explain - <"$golden/table.profile" | cmp -s - "$golden/table.explain" ||
  fail "--explain -: not the explanation of the same profile as a file"

# Bad input: the same message and status whatever the option, nothing on standard output.
{ cat "$golden/table.profile"; echo "cpuid 40 0x1 0 0 0 0 0"; } >"$work/bad.profile"
for input in "$work/bad.profile" "$work/none.profile"; do
  status=0
  "$replay" "$input" >"$work/out" 2>"$work/err-plain" || status=$?
  [ "$status" -eq 2 ] || fail "$input: exit status $status"
  for option in --explain --json; do
    status=0
    "$replay" "$option" "$input" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || fail "$option $input: exit status $status"
    [ ! -s "$work/out" ] || fail "$option $input: wrote to standard output"
    cmp -s "$work/err-plain" "$work/err" ||
      fail "$option $input: said '$(cat "$work/err")', not '$(cat "$work/err-plain")'"
  done
done

# The command line: one of the two options, and a profile.
for arguments in "--explain --json $golden/table.profile" "--json --json $golden/table.profile" \
  "--explain"; do
  status=0
  # shellcheck disable=SC2086
  "$replay" $arguments >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] && [ ! -s "$work/out" ] || fail "'$arguments': status $status"
done
"$replay" --help | grep -q -- '--explain' || fail "--help does not name --explain"
"$replay" --help | grep -q -- '--json' || fail "--help does not name --json"
echo "explained and agreed: $machine_count machines, as recorded and as Windows XP"
