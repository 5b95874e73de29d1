#!/usr/bin/env bash
# The native qcpu prints this machine's report (through the relationship table, so the counts
# are lscpu's), the same with or without arguments, exit 0.
set -euo pipefail
qcpu=$1
here=$(dirname "$0")
expected=$(mktemp)
actual=$(mktemp)
trap 'rm -f "$expected" "$actual"' EXIT

bash "$here/expected_report.sh" table >"$expected"
for args in "" "--help extra arguments"; do
  # shellcheck disable=SC2086
  "$qcpu" $args >"$actual"
  if ! cmp -s "$expected" "$actual"; then
    echo "qcpu $args printed:"; cat "$actual"; echo "expected:"; cat "$expected"
    diff "$expected" "$actual" || true
    exit 1
  fi
done
echo "native qcpu: $(sed -n 3p "$actual")"
