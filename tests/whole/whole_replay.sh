#!/usr/bin/env bash
# Every whole machine of tests/machines-whole replays to exactly what its twin of tests/machines
# replays to: the report, --explain, --json and --svg, byte for byte. The processors above 31
# and the system's views change nothing that the 32-bit view counts or tells.
# Usage: whole_replay.sh QCPU-REPLAY WHOLE-MACHINES-DIR MACHINES-DIR
set -euo pipefail
replay=$1 whole=$2 twins=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

count=0
for profile in "$whole"/*.profile; do
  name=$(basename "$profile")
  [ -f "$twins/$name" ] || fail "$name has no twin in $twins"
  for option in "" --explain --json --svg; do
    # shellcheck disable=SC2086
    "$replay" $option "$profile" >"$work/whole" || fail "$name $option: exit status $?"
    # shellcheck disable=SC2086
    "$replay" $option "$twins/$name" >"$work/twin" || fail "$name twin $option: exit status $?"
    cmp -s "$work/whole" "$work/twin" || {
      diff "$work/twin" "$work/whole" | head -n 20
      fail "$name ${option:-(the report)}: not its twin's"
    }
  done
  count=$((count + 1))
done
[ "$count" -eq 31 ] || fail "$count whole machines, expected 31"
echo "$count whole machines replay as their twins: the report, --explain, --json and --svg"
