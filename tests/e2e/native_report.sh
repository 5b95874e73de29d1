#!/usr/bin/env bash
# The native qcpu prints this machine's report (through the relationship table, so the counts
# are lscpu's), the same with or without arguments, with nothing on standard error, exit 0.
# When the report cannot be written (a full disk, a closed standard output) it exits 3 and
# says so in one line on standard error.
set -euo pipefail
qcpu=$1
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

bash "$here/expected_report.sh" table >"$work/expected"
for args in "" "--help extra arguments"; do
  # shellcheck disable=SC2086
  "$qcpu" $args >"$work/actual" 2>"$work/err" || fail "qcpu $args: exit status $?"
  if ! cmp -s "$work/expected" "$work/actual"; then
    echo "qcpu $args printed:"; cat "$work/actual"; echo "expected:"; cat "$work/expected"
    diff "$work/expected" "$work/actual" || true
    fail "qcpu $args"
  fi
  [ ! -s "$work/err" ] || fail "qcpu $args wrote to standard error: $(cat "$work/err")"
done

while IFS='|' read -r how reason; do
  status=0
  if [ "$how" = full ]; then
    "$qcpu" >/dev/full 2>"$work/err" || status=$?
  else
    "$qcpu" >&- 2>"$work/err" || status=$?
  fi
  [ "$status" -eq 3 ] || fail "qcpu to a $how standard output: exit status $status"
  printf 'qcpu: cannot write to standard output: %s\n' "$reason" | cmp -s - "$work/err" ||
    fail "qcpu to a $how standard output said: '$(cat "$work/err")'"
done <<'CASES'
full|No space left on device
closed|Bad file descriptor
CASES
echo "native qcpu: $(sed -n 3p "$work/actual"); exit 3 to a full or closed standard output"
