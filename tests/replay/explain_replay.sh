#!/usr/bin/env bash
# qcpu-replay --explain and --json. On every real machine, as recorded (Windows 6.1: the
# relationship table) and as Windows XP (the APIC identifiers): the explanation opens with the
# server's count in plain words, states the report's counts and configuration, and ends with
# the plain replay's report, byte for byte; the JSON parses and agrees with the report, also
# for the largest processor count the format names. An older profile (without its end) is
# first said to be one whose cut could not be found, and the JSON says whether the profile was
# checked. The fixtures' explanations match their golden text; a profile recorded on Linux is
# told in Linux's words; each note appears where it applies and only there. A malformed
# profile, an empty one, a cut one or a missing file gives the same message and status with the
# options (--svg too) as without, and nothing on standard output.
# Usage: explain_replay.sh QCPU-REPLAY MACHINES-FOLDER GOLDEN-FOLDER
set -euo pipefail
replay=$1 machines=$2 golden=$3
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# What an explanation of an older profile, one without its end statement, opens with.
unchecked="This profile has no end statement: it was written by an older qcpu-record or by hand, so a cut
in it cannot be found."

# configuration_of LINE: sets code and configuration to the configuration code and name behind
# a classification line of the report.
configuration_of() {
  case $1 in
    "Unable to detect single/multi-core status and SMT configuration.") code=0 configuration=Undetermined ;;
    "This system is single-core and SMT enabled.") code=1 configuration=SingleCoreSmtEnabled ;;
    "This system is single-core and SMT disabled.") code=2 configuration=SingleCoreSmtDisabled ;;
    "This system is single-core and not SMT capable.") code=3 configuration=SingleCoreNotSmtCapable ;;
    "This system is multi-core and not SMT capable.") code=4 configuration=MultiCoreNotSmtCapable ;;
    "This system is multi-core and SMT enabled.") code=5 configuration=MultiCoreSmtEnabled ;;
    "This system is multi-core and SMT disabled.") code=6 configuration=MultiCoreSmtDisabled ;;
    *) code='?' configuration='?' ;;
  esac
}

# The JSON objects of the checks and what each must say, held to each other at the end by one
# run of jq.
json_names=()
json_expected=()

# check NAME PROFILE METHOD: the three outputs of one profile agree; METHOD as the JSON names it.
check() {
  local name=$1 profile=$2 method=$3 json
  printf -v json '%s/json.%04d' "$work" "${#json_names[@]}"
  "$replay" "$profile" >"$work/report" || fail "$name: exit status $?"
  "$replay" --explain "$profile" >"$work/explained" || fail "$name --explain: exit status $?"
  "$replay" --json "$profile" >"$json" || fail "$name --json: exit status $?"

  local report explained
  slurp "$work/report" report
  slurp "$work/explained" explained
  [[ $explained == *"$report" ]] || fail "$name: the explanation does not end with the report"
  [[ $explained != *'does not follow these steps'* ]] ||
    fail "$name: the explanation lost the log of calls"

  local counts code configuration stated="" line lines
  local result='^Result: ([0-9]+) logical CPUs?, ([0-9]+) cores?, ([0-9]+) physical packages?, ([A-Za-z]+)\.$'
  report_counts "$report" counts
  mapfile -t lines <<<"$report"
  configuration_of "${lines[2]}"
  while IFS= read -r line; do
    if [[ $line =~ $result ]]; then
      stated="${BASH_REMATCH[1]} ${BASH_REMATCH[2]} ${BASH_REMATCH[3]} ${BASH_REMATCH[4]}"
    fi
  done <<<"$explained"
  [ "$stated" = "$counts $configuration" ] ||
    fail "$name: the explanation states '$stated', the report '$counts $configuration'"
  # The summary names the server's count, the report's last number, in plain words.
  local packages=${counts##* } flat=${explained//$'\n'/ }
  # An older profile (no format statement, so no end) is said to be unchecked, first.
  local opening=$explained checked=true
  if ! grep -q '^format ' "$profile"; then
    checked=false opening=${explained#"$unchecked"$'\n\n'}
    [[ $opening != "$explained" ]] || fail "$name: not said first to be an older profile"
  fi
  # Then which machine it is, whatever the profile holds, and the summary.
  [[ $opening == "The machine: "* ]] || fail "$name: which machine it is not said first"
  opening=${opening#*$'\n\n'}
  [[ $opening == "In short"$'\n'* ]] || fail "$name: no summary after the machine"
  while [[ $flat == *"  "* ]]; do flat=${flat//  / }; done
  [[ $flat =~ "qcpu reports $packages package"s?" for this machine, so the server will count $packages CPU"s?"." ]] ||
    fail "$name: the summary does not give the server's count of $packages"

  json_names+=("$name")
  json_expected+=("$counts $code $configuration $method $checked")
}

# Every JSON object of the checks parses, and says the counts, configuration and method of its
# report.
check_json() {
  local file i stated
  if ! jq -r '"\(.logicalCpus) \(.cores) \(.physicalPackages) \(.configuration) \(.configurationName) \(.method) \(.checked)"' \
    "$work"/json.* >"$work/stated" 2>"$work/err"; then
    for file in "$work"/json.*; do
      jq . "$file" >/dev/null 2>&1 ||
        fail "${json_names[10#${file##*.}]}: the JSON does not parse: $(cat "$file")"
    done
    fail "jq: $(cat "$work/err")"
  fi
  mapfile -t stated <"$work/stated"
  [ ${#stated[@]} -eq ${#json_names[@]} ] || fail "${#stated[@]} JSON objects for ${#json_names[@]} checks"
  for i in "${!json_names[@]}"; do
    [ "${stated[i]}" = "${json_expected[i]}" ] ||
      fail "${json_names[i]}: the JSON says '${stated[i]}', expected '${json_expected[i]}'"
  done
}

machine_count=0
for profile in "$machines"/*.profile; do
  name=${profile##*/}
  name=${name%.profile}
  check "$name" "$profile" relationshipTable
  as_windows_xp "$profile" "$work/xp.profile" || fail "$name: no 'windows 6.1' line to change"
  check "$name as Windows XP" "$work/xp.profile" apicIdentifiers
  machine_count=$((machine_count + 1))
done
[ "$machine_count" -gt 0 ] || fail "no machine profile in $machines"

# The largest processor count that the format names is the report's number everywhere.
printf 'processors 8192\naffinity fail\n' >"$work/largest.profile"
check "8192 processors" "$work/largest.profile" processorCount
grep -q "^Logical CPUs = 8192, " "$work/report" || fail "8192: $(cat "$work/report")"

# Golden explanations: through the table, through the APIC identifiers with a widened process
# mask, ending in the last resort, and a profile recorded on Linux.
for expected in "$golden"/*.explain; do
  profile=${expected%.explain}.profile
  "$replay" --explain "$profile" >"$work/explained" || fail "$profile: exit status $?"
  diff -u "$expected" "$work/explained" || fail "$(basename "$profile"): not the golden explanation"
done
check "apic-widened" "$golden/apic-widened.profile" apicIdentifiers
# The table's profile with its format and end: checked, and nothing said of it.
statements=$(grep -cvE '^[[:space:]]*(#|$)' "$golden/table.profile")
{ echo "format 2"; cat "$golden/table.profile"; echo "end $((statements + 1))"; } >"$work/ended.profile"
check "table, with its end" "$work/ended.profile" relationshipTable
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
as_windows_xp "$machines/AMD-19h-Zen3-2xEpyc-7763.profile" "$work/zen.profile"
notes "Zen 3 as Windows XP" "$work/zen.profile" "count of cores per package counts its threads" \
  "The APIC identifiers then read each thread as a core of its own" \
  "It does not change the licence count."
# Each note follows the case: the virtual machine's SMT words are the report's; the vendor note
# says where the cores came from, as the summary does.
as_windows_xp "$machines/AMD-1Ah-EPYC-KVM-2vcpu.profile" "$work/kvm.profile"
notes "a virtual machine as Windows XP" "$work/kvm.profile" "runs under a hypervisor" \
  "\"SMT enabled\" says only that qcpu found virtual processors sharing a core" \
  "The licence count rests on them"
notes "Hygon" "$machines/Hygon-Dhyana-32cores.profile" "\"HygonGenuine\", is neither Intel nor AMD" \
  "Here that only decides whether SMT is possible: the 32 cores come from the table." \
  "It does not change the licence count."
as_windows_xp "$machines/Hygon-Dhyana-32cores.profile" "$work/hygon.profile"
notes "Hygon as Windows XP" "$work/hygon.profile" "the report's 1 core is not to be trusted"
# "In short" hedges the licence count where a note below undermines it, and only there.
hedged() {  # hedged NAME PROFILE WORDS: the summary's first paragraph ends with WORDS
  "$replay" --explain "$2" | sed -n '/^In short$/,/^$/p' | tr -s ' \n' ' ' >"$work/first"
  grep -qF "$3" "$work/first" || fail "$1: the summary does not say '$3': $(cat "$work/first")"
}
hedged "256 processors" "$work/large.profile" "A note below says why this count may be too low."
hedged "a virtual machine as Windows XP" "$work/kvm.profile" "A note below says why this count may not hold."
"$replay" --explain "$machines/AMD-1Ah-EPYC-KVM-2vcpu.profile" | sed -n '/^In short$/,/^$/p' | grep -q 'A note below' &&
  fail "a virtual machine: a hedge where no note undermines the count"
"$replay" --explain - <"$golden/table.profile" | cmp -s - "$golden/table.explain" ||
  fail "--explain -: not the explanation of the same profile as a file"

# Bad input: the same message and status whatever the option, nothing on standard output. An
# empty profile (no statement: a failed or cut-short recording) is refused as a whole, and a
# profile cut short after its format statement at its last line.
{ cat "$golden/table.profile"; echo "cpuid 8192 0x1 0 0 0 0 0"; } >"$work/bad.profile"
printf '# only a comment\n\n' >"$work/empty.profile"
printf 'format 2\nwindows 6.1\n' >"$work/cut.profile"  # a new profile without its end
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
for input in "$work/bad.profile" "$work/none.profile" "$work/empty.profile" "$work/cut.profile"; do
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

# A source whose name is plural reads as well as one whose name is not: the whole machine
# counted from the processors' own topology leaves alone.
grep -v '^glpiex \|^sysfs ' "$machines/../machines-whole/AMD-19h-Zen4-2xEpyc-9654.profile" >"$work/leaves.profile"
"$replay" --explain "$work/leaves.profile" | tr '\n' ' ' | tr -s ' ' |
  grep -qF "not what the server counts: counted from the processors' own topology leaves (CPUID, leaf 0x80000026), it has 384 logical" ||
  fail "the leaves' sentence: $("$replay" --explain "$work/leaves.profile" | grep -A1 'server counts')"

check_json
echo "explained and agreed: $machine_count machines, as recorded and as Windows XP"
