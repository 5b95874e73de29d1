#!/usr/bin/env bash
# qcpu-replay --explain and --json. On every real machine, as recorded (Windows 6.1: the
# relationship table) and as Windows XP (the APIC identifiers): the explanation opens with the
# server's count in plain words, states the report's counts and configuration, and ends with
# the plain replay's report, byte for byte; the JSON parses and agrees with the report, also
# for counts of 2^31 and more. The fixtures' explanations match their golden text; a profile
# recorded on Linux is told in Linux's words; each note appears where it applies and only
# there. A malformed profile, an empty one or a missing file gives the same message and status
# with the options (--svg too) as without, and nothing on standard output.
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
  # The summary names the server's count, the report's last number, in plain words.
  local packages
  packages=${counts##* }
  head -n 1 "$work/explained" | grep -qx 'In short' || fail "$name: no summary first"
  tr '\n' ' ' <"$work/explained" | tr -s ' ' |
    grep -qE "qcpu reports $packages packages? for this machine, so the server will count $packages CPUs?\." ||
    fail "$name: the summary does not give the server's count of $packages"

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

# Counts beyond the signed range are the report's unsigned numbers everywhere.
for processors in 2147483648 4294967295; do
  printf 'processors %s\naffinity fail\n' "$processors" >"$work/large.profile"
  check "$processors processors" "$work/large.profile" processorCount
  grep -q "^Logical CPUs = $processors, " "$work/report" || fail "$processors: $(cat "$work/report")"
done

# Golden explanations: through the table, through the APIC identifiers with a widened process
# mask, ending in the last resort, and a profile recorded on Linux.
for expected in "$golden"/*.explain; do
  profile=${expected%.explain}.profile
  "$replay" --explain "$profile" >"$work/explained" || fail "$profile: exit status $?"
  diff -u "$expected" "$work/explained" || fail "$(basename "$profile"): not the golden explanation"
done
check "apic-widened" "$golden/apic-widened.profile" apicIdentifiers
check "last-resort" "$golden/last-resort.profile" processorCount
! grep -nE 'GetLogicalProcessorInformation|kernel32|last error' "$golden/linux-vm.explain" ||
  fail "linux-vm: Windows' words for what was read from sysfs"

# Each note where it applies, and no note where none does.
notes() {  # notes NAME PROFILE EXPECTED-WORDS...
  local name=$1 profile=$2 words
  shift 2
  "$replay" --explain "$profile" | sed -n '/^Notes$/,/^How the report/p' | tr '\n' ' ' | tr -s ' ' \
    >"$work/notes"
  if [ $# -eq 0 ]; then
    [ ! -s "$work/notes" ] || fail "$name: notes where none applies: $(cat "$work/notes")"
  fi
  for words in "$@"; do
    grep -qF "$words" "$work/notes" || fail "$name: no note '$words': $(cat "$work/notes")"
  done
}
notes "a machine without anything to note" "$machines/Intel-Skylake-2xXeon6140.profile"
{ grep -v '^processors' "$machines/Intel-Skylake-2xXeon6140.profile"; echo "processors 256"; } \
  >"$work/large.profile"
notes "256 processors" "$work/large.profile" "This machine has 256 logical processors." \
  "packages that hold none of the first 32 are not in the count"
printf 'processors 40\naffinity fail\n' >"$work/last.profile"
notes "40 processors, the last resort" "$work/last.profile" "the counts of the last resort are"
notes "a virtual machine" "$machines/AMD-1Ah-EPYC-KVM-2vcpu.profile" "runs under a hypervisor" \
  "SMT disabled\" can mean only that its virtual processors do not share cores"
sed 's/^windows 6\.1/windows 5.1/' "$machines/AMD-19h-Zen3-2xEpyc-7763.profile" >"$work/zen.profile"
notes "Zen 3 as Windows XP" "$work/zen.profile" "leaf 0x80000008 counts the package's threads" \
  "The APIC identifiers then read each thread as a core of its own."
notes "Hygon" "$machines/Hygon-Dhyana-32cores.profile" "\"HygonGenuine\", is neither Intel nor AMD"
"$replay" --explain - <"$golden/table.profile" | cmp -s - "$golden/table.explain" ||
  fail "--explain -: not the explanation of the same profile as a file"

# Bad input: the same message and status whatever the option, nothing on standard output. An
# empty profile (no statement: a failed or cut-short recording) is refused as a whole.
{ cat "$golden/table.profile"; echo "cpuid 8192 0x1 0 0 0 0 0"; } >"$work/bad.profile"
printf '# only a comment\n\n' >"$work/empty.profile"
for input in /dev/null "$work/empty.profile"; do
  status=0
  "$replay" "$input" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 2 ] && [ ! -s "$work/out" ] || fail "$input: status $status"
  grep -qx "$input: the profile is empty (no statement)" "$work/err" || fail "$input: $(cat "$work/err")"
done
status=0
"$replay" - </dev/null >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 2 ] && grep -qx '<stdin>: the profile is empty (no statement)' "$work/err" ||
  fail "empty standard input: status $status, $(cat "$work/err")"
for input in "$work/bad.profile" "$work/none.profile" "$work/empty.profile"; do
  status=0
  "$replay" "$input" >"$work/out" 2>"$work/err-plain" || status=$?
  [ "$status" -eq 2 ] || fail "$input: exit status $status"
  for option in --explain --json --svg; do
    status=0
    "$replay" "$option" "$input" >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 2 ] || fail "$option $input: exit status $status"
    [ ! -s "$work/out" ] || fail "$option $input: wrote to standard output"
    cmp -s "$work/err-plain" "$work/err" ||
      fail "$option $input: said '$(cat "$work/err")', not '$(cat "$work/err-plain")'"
  done
done

echo "explained and agreed: $machine_count machines, as recorded and as Windows XP"
