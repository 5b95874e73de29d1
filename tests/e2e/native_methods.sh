#!/usr/bin/env bash
# Each counting method alone, through the Linux platform on this machine, gives the report
# that lscpu and the cpuid tool lead to; the APIC identifier method also when the process
# starts on processor 0 alone, after which its affinity is as it was.
set -euo pipefail
driver=$1
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$here/expected_report.sh" >"$work/expected"

run() {  # run NAME COMMAND...
  local name=$1
  shift
  "$@" >"$work/out" 2>"$work/err" || { cat "$work/err"; echo "FAIL: $name"; exit 1; }
  cmp -s "$work/expected" "$work/out" || {
    diff "$work/expected" "$work/out" || true
    echo "FAIL: $name"
    exit 1
  }
  read -r _ _ before _ after <"$work/err"
  [ "$before" = "$after" ] || { echo "FAIL: $name: affinity $before became $after"; exit 1; }
  echo "$name: $(sed -n 4p "$work/out")"
}
run "relationship table" "$driver" os
run "APIC identifiers" "$driver" apic
run "APIC identifiers on processor 0" taskset -c 0 "$driver" apic
