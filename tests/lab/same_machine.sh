#!/usr/bin/env bash
# One machine that changes between two recordings, as the yearly comparison meets it: a guest
# booted with one firmware UUID in two shapes (1 socket of 2 cores, then 2 sockets of 2 cores,
# the emulator's -uuid and -smp), each recorded by the native qcpu-record, and a second guest of
# another UUID in the second year alone. qcpu-replay --compare LAST-YEAR THIS-YEAR tells the
# first machine changed, matched by its UUID, its packages 1 before and 2 after, and the second
# added; the totals add up. Skipped, with the reason, where the lab cannot boot guests here.
#   same_machine.sh NATIVE-BUILD-FOLDER
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lab.sh
. "$here/lab.sh"
native=$(cd "$1" && pwd)
fail() { echo "FAIL: $*"; exit 1; }
reason=$(lab_can_run) || { echo "SKIPPED: the lab cannot run here: $reason"; exit 77; }
command -v jq >/dev/null || { echo "SKIPPED: jq is not installed (Debian package jq)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/last-year" "$work/this-year"
app=0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0
web=5a4b3c2d-1e0f-4a5b-8c7d-6e5f4a3b2c1d
record() {  # record OUT UUID NAME SOCKETS CORES
  QCPU_NATIVE_DIR=$native bash "$here/record.sh" --uuid "$2" --name "$3" --sockets "$4" \
    --cores "$5" --threads 1 --out "$1" || fail "the guest $3 ($4 x $5) could not be recorded"
}
record "$work/last-year/lab-app-01.profile" "$app" lab-app-01 1 2
record "$work/this-year/lab-app-01.profile" "$app" lab-app-01 2 2
record "$work/this-year/lab-web-02.profile" "$web" lab-web-02 1 1

"$native/qcpu-replay" --compare "$work/last-year" "$work/this-year" --json >"$work/compare.json" ||
  fail "qcpu-replay --compare ended with status $?"
changed=$(jq -c '[.machines[] | select(.change == "changed")]' "$work/compare.json")
[ "$(jq length <<<"$changed")" = 1 ] || fail "not one machine changed: $changed"
jq -e '.[0] | .matchedBy == "uuid" and .name == "lab-app-01" and .old.machinePackages == 1
  and .new.machinePackages == 2 and .old.serverCpus == 1 and .new.serverCpus == 2
  and (.changes | index("machinePackages")) != null and (.changes | index("serverCpus")) != null' \
  <<<"$changed" >/dev/null || fail "the changed machine is not told as it changed: $changed"
added=$(jq -c '[.machines[] | select(.change == "added")]' "$work/compare.json")
jq -e 'length == 1 and .[0].name == "lab-web-02"' <<<"$added" >/dev/null ||
  fail "lab-web-02 is not told added: $added"
jq -e '[.machines[] | select(.change == "removed" or .change == "unchanged")] | length == 0' \
  "$work/compare.json" >/dev/null || fail "a machine removed or unchanged where none is"
"$native/qcpu-replay" --compare "$work/last-year" "$work/this-year" >"$work/compare.txt" ||
  fail "the comparison in words ended with status $?"
tr '\n' ' ' <"$work/compare.txt" | grep -q "The server's count: 1 became 3: 1 machine added, +1; 0 machines removed, +0; 1 machine changed, +1" ||
  fail "the words do not say how the total became this year's: $(cat "$work/compare.txt")"
echo "lab-app-01 changed from 1 package to 2, matched by its UUID; lab-web-02 added; the server's count 1 became 3"
