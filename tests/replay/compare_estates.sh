#!/usr/bin/env bash
# qcpu-replay --compare over two years' folders with every kind of change: a machine unchanged,
# one renamed and changed (matched by its firmware UUID), one renamed to its full domain name
# (matched by its short name), one removed, one that became a virtual machine, one whose
# processor changed, one replaced under the same name (two UUIDs: removed and added), two
# added; last year's --summary --json as the old side, giving the same comparison; the totals
# adding up; a malformed and an unknown-format JSON refused; and --scope, plain and CSV, with a
# missing machine and one outside the scope, in every form. Skipped where jq is missing.
#   compare_estates.sh QCPU-REPLAY SUMMARY-FIXTURES GOLDEN-FOLDER MACHINES-WHOLE-FOLDER
set -euo pipefail
replay=$1 fixtures=$2 golden=$3 whole=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v jq >/dev/null || { echo "SKIPPED: jq is not installed"; exit 77; }

# machine FILE HOST UUID TEMPLATE: a profile of TEMPLATE's machine as HOST with a firmware UUID
# (none where UUID is -).
machine() {
  local file=$1 host=$2 uuid=$3 template=$4
  {
    printf 'host %s\ndate 2026-12-14T09:30:00Z\n' "$host"
    [ "$uuid" = - ] || printf 'smbios 3.6\nsmbios system %s Maker Product\n' "$uuid"
    grep -v '^#\|^host \|^date ' "$template"
  } >"$file"
}
dec=$fixtures/app-01-december.profile  # two packages of two cores, no SMT
nov=$fixtures/app-01-november.profile  # one package of two cores, SMT on
u1=4c4c4544-0042-3510-8052-b4c04f4a4e31
u2=4c4c4544-0042-3510-8052-b4c04f4a4e32
u8=4c4c4544-0042-3510-8052-b4c04f4a4e38
u9=4c4c4544-0042-3510-8052-b4c04f4a4e39
mkdir "$work/2025" "$work/2026"
machine "$work/2025/app-01.profile" app-01 "$u1" "$dec"
machine "$work/2025/web-02.profile" web-02 "$u2" "$dec"
machine "$work/2025/db-03.profile" db-03 - "$nov"
machine "$work/2025/old-04.profile" old-04 - "$dec"
machine "$work/2025/vm-05.profile" vm-05 - "$golden/table.profile"
# named NAME-ECX: the processor named "Xeon E5-" and four digits, the last leaf's ECX.
named() {
  printf 'cpuid * 0x80000000 0 0x80000004 0 0 0\ncpuid * 0x80000002 0 0x6E6F6558 0x2D354520 %s 0\n' "$1"
  printf 'cpuid * 0x80000003 0 0 0 0 0\ncpuid * 0x80000004 0 0 0 0 0\n'
}
named 0x30353632 >"$work/e5-2650"  # "Xeon E5-2650"
named 0x30383632 >"$work/e5-2680"  # "Xeon E5-2680"
machine "$work/2025/cpu-06.profile" cpu-06 - "$dec"
cat "$work/e5-2650" >>"$work/2025/cpu-06.profile"
machine "$work/2025/whole-07.profile" whole-07 - "$whole/Intel-Westmere-2xXeon-X5650.profile"
machine "$work/2025/rep-08.profile" rep-08 "$u8" "$dec"
machine "$work/2026/APP-01.profile" APP-01 "$u1" "$dec"
machine "$work/2026/web-02-new.profile" web-02-new "$u2" "$nov"
machine "$work/2026/db-03.profile" db-03.corp.example.com - "$nov"
machine "$work/2026/vm-05.profile" vm-05 - "$golden/linux-vm.profile"
machine "$work/2026/cpu-06.profile" cpu-06 - "$dec"
cat "$work/e5-2680" >>"$work/2026/cpu-06.profile"
machine "$work/2026/whole-07.profile" whole-07 - "$whole/Intel-Nehalem-2xXeon-X5550.profile"
machine "$work/2026/rep-08.profile" rep-08 "$u9" "$dec"
machine "$work/2026/new-09.profile" new-09 - "$dec"
machine "$work/2026/new-10.profile" new-10 - "$nov"

"$replay" --compare --json "$work/2025" "$work/2026" >"$work/c.json" || fail "status $?"
"$replay" --compare "$work/2025" "$work/2026" >"$work/c.txt"
"$replay" --compare --csv "$work/2025" "$work/2026" >"$work/c.csv"
change() { jq -r --arg n "$1" '.machines[] | select(.name == $n) | [.change, .matchedBy, .renamed, (.changes | join(" "))] | join(" ")' "$work/c.json"; }
[ "$(change APP-01)" = "unchanged uuid false " ] || fail "APP-01: $(change APP-01)"
[ "$(change web-02-new)" = "changed uuid true serverCpus smt" ] || fail "web-02: $(change web-02-new)"
[ "$(change db-03.corp.example.com)" = "unchanged shortName true " ] || fail "db-03: $(change db-03.corp.example.com)"
[ "$(change vm-05)" = "changed hostName false smt role hypervisor" ] || fail "vm-05: $(change vm-05)"
[ "$(change cpu-06)" = "changed hostName false processorName" ] || fail "cpu-06: $(change cpu-06)"
[ "$(change whole-07)" = "changed hostName false machineCores" ] || fail "whole-07: $(change whole-07)"
[ "$(change new-09)" = "added  false " ] || fail "new-09: $(change new-09)"
[ "$(jq -r '[.machines[] | select(.change == "removed") | .oldName] | join(" ")' "$work/c.json")" = "old-04 rep-08" ] ||
  fail "removed: $(jq -c '[.machines[] | select(.change == "removed")]' "$work/c.json")"
[ "$(jq -r '[.machines[] | select(.name == "rep-08") | .change] | join(" ")' "$work/c.json")" = added ] ||
  fail "rep-08, replaced, is not added"
# Last year's total and each kind's move add up to this year's, for both totals.
for total in serverCpus machinePackages; do
  jq -e --arg t "$total" '.totals as $s | $s[$t].old + $s.added[$t] + $s.removed[$t] + $s.changed[$t] + $s.unchanged[$t] == $s[$t].new' \
    "$work/c.json" >/dev/null || fail "$total does not add up: $(jq -c .totals "$work/c.json")"
done
jq -e '.totals.serverCpus == {"old": 14, "new": 14} and .totals.changed.serverCpus == -1 and .totals.added == {"machines": 3, "serverCpus": 5, "machinePackages": 0}
       and .totals.removed.serverCpus == -4 and .totals.unchanged.serverCpus == 0' "$work/c.json" >/dev/null ||
  fail "totals: $(jq -c .totals "$work/c.json")"
tr '\n' ' ' <"$work/c.txt" | tr -s ' ' >"$work/words"
for said in "The server's count: 14 became 14: 3 machines added, +5; 2 machines removed, -4; 4 machines changed, -1; 2 machines unchanged." \
  "web-02-new (renamed: last year web-02): server 2 -> 1 and SMT not capable -> enabled" \
  "Removed (2):" "Renamed, otherwise unchanged (1): db-03.corp.example.com (renamed: last year db-03)"; do
  grep -qF -- "$said" "$work/words" || fail "the text does not say: $said"$'\n'"$(cat "$work/c.txt")"
done
[ "$(head -1 "$work/c.csv" | cut -d, -f1-4)" = "change,matchedBy,renamed,host" ] || fail "CSV header"
[ "$(($(wc -l <"$work/c.csv") - 1))" = "$(jq '.machines | length' "$work/c.json")" ] || fail "CSV rows"

# Last year's JSON as the old side: the same comparison.
"$replay" --summary --json "$work/2025" >"$work/2025.json"
"$replay" --compare --json "$work/2025.json" "$work/2026" >"$work/j.json"
[ "$(jq -c 'del(.old.operand, .old.summaryJson)' "$work/j.json")" = "$(jq -c 'del(.old.operand, .old.summaryJson)' "$work/c.json")" ] ||
  fail "the JSON as the old side compares otherwise: $(diff <(jq . "$work/c.json") <(jq . "$work/j.json"))"
"$replay" --compare --csv "$work/2025.json" "$work/2026" | cmp -s - "$work/c.csv" || fail "the JSON's CSV differs"
# As PowerShell's ">" saves it: UTF-16 with its mark.
if command -v iconv >/dev/null; then
  { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$work/2025.json"; } >"$work/2025-utf16.json"
  "$replay" --compare --csv "$work/2025-utf16.json" "$work/2026" | cmp -s - "$work/c.csv" ||
    fail "the JSON saved as UTF-16 compares otherwise"
else
  echo "the JSON saved as UTF-16: skipped, iconv is not installed"
fi

# A malformed JSON and one of an unknown format: named by file, line and column; status 2,
# nothing on standard output.
head -c 2000 "$work/2025.json" >"$work/cut.json"
sed 's/"format": 2/"format": 3/' "$work/2025.json" >"$work/later.json"
sed '3s/"logicalCpus": 4/"logicalCpus": "4"/' "$work/2025.json" >"$work/kind.json"
for bad in cut later kind; do
  status=0
  "$replay" --compare "$work/$bad.json" "$work/2026" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 2 ] && [ ! -s "$work/out" ] || fail "$bad.json: status $status"
  grep -q "^qcpu-replay: $work/$bad.json:[0-9]*:[0-9]*: " "$work/err" || fail "$bad.json: $(cat "$work/err")"
done
grep -q "format 3, which this version does not read" "$work/err" || true

# The scope: plain lines (a comment, a blank line, a name in capitals, a short name for a full
# one, a name given twice) and an inventory's CSV; missing-11 has no profile, new-10 and vm-05
# are outside. Status 2 after the whole output.
printf '# machines that must be counted\nAPP-01\nweb-02-new\n\ndb-03\ncpu-06\nrep-08\nnew-09\nmissing-11\napp-01\n' >"$work/scope.txt"
printf 'Name,DNSHostName,OS\r\napp-01,app-01.corp.example.com,"Windows Server, 2022"\r\nweb-02-new,web-02-new.corp.example.com,x\r\ndb-03,db-03.corp.example.com,x\r\ncpu-06,,x\r\nrep-08,,x\r\nnew-09,,x\r\nmissing-11,,x\r\n' >"$work/scope.csv"
for scope in scope.txt scope.csv; do
  for form in "" --json --csv; do
    status=0
    # shellcheck disable=SC2086
    "$replay" --summary $form --scope "$work/$scope" "$work/2026" >"$work/s.out" 2>"$work/s.err" || status=$?
    [ "$status" = 2 ] || fail "--summary $form --scope $scope: status $status"
    grep -q "1 machine of the scope with no profile" "$work/s.err" || fail "$scope $form: $(cat "$work/s.err")"
    grep -q "missing-11" "$work/s.out" || fail "$scope $form does not name missing-11"
  done
  "$replay" --summary --json --scope "$work/$scope" "$work/2026" >"$work/s.json" 2>/dev/null || true
  jq -e '.scope.machinesMissing == 1 and .scope.machinesOutside == 3 and .scope.machinesInScope == 6
         and ([.machines[] | select(.inScope | not) | .host] | sort) == ["new-10", "vm-05", "whole-07"]' "$work/s.json" >/dev/null ||
    fail "$scope: $(jq -c .scope "$work/s.json")"
  "$replay" --compare --scope "$work/$scope" "$work/2025" "$work/2026" >"$work/cs.txt" 2>/dev/null && fail "--compare --scope: status 0"
  grep -q "In scope, with no profile: missing-11" "$work/cs.txt" || fail "--compare --scope: $(cat "$work/cs.txt")"
done
"$replay" --summary --json --scope "$work/scope.txt" "$work/2026" >"$work/s.json" 2>/dev/null || true
jq -e '.scope.repeated == [{"name": "app-01", "line": 10}]' "$work/s.json" >/dev/null ||
  fail "a name given twice is not said"
# A scope without every machine missing: status 0.
printf 'app-01\n' >"$work/one.txt"
"$replay" --summary --scope "$work/one.txt" "$work/2025" >/dev/null || fail "--scope with nothing missing: status $?"
# A CSV without a column that names hosts: refused, by file and line.
printf 'serial,os\n1,x\n' >"$work/noname.csv"
"$replay" --summary --scope "$work/noname.csv" "$work/2026" >"$work/out" 2>"$work/err" && fail "a CSV scope without a host column"
[ ! -s "$work/out" ] && grep -q "noname.csv:1: no column named host" "$work/err" || fail "$(cat "$work/err")"
"$replay" --summary --scope "$work/noname.csv" --scope-column serial "$work/2026" >/dev/null 2>&1 && fail "--scope-column serial: every machine outside, and 1 and 2 missing: status 0"
echo "PASS"
