#!/usr/bin/env bash
# Each counting method alone, through the Linux platform on this machine:
#   - the relationship table gives the counts that lscpu reads from the same sysfs topology;
#   - the APIC identifiers give the counts that this machine's own CPUID answers lead to
#     through the identifiers' field arithmetic (expected_report.sh apic), which may differ
#     from the real topology by design; also when the process starts on processor 0 alone,
#     after which its affinity is as it was;
#   - the last resort gives the configured processors (nproc --all), at most 32.
# Usage: native_methods.sh QCPU-METHOD
set -euo pipefail
driver=$1
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }
show() {  # show NAME EXPECTED ACTUAL
  echo "$1: expected:"; cat "$2"; echo "$1: got:"; cat "$3"
  diff "$2" "$3" || true
}
# run NAME COMMAND...: runs the driver, checks its affinity was set back; output in $work/out.
run() {
  local name=$1
  shift
  "$@" >"$work/out" 2>"$work/err" || { cat "$work/err"; fail "$name: exit status"; }
  read -r _ _ before _ after <"$work/err"
  [ "$before" = "$after" ] || fail "$name: affinity $before became $after"
}

bash "$here/expected_report.sh" table >"$work/table"
run "relationship table" "$driver" table
cmp -s "$work/table" "$work/out" || { show "relationship table" "$work/table" "$work/out"; fail "relationship table"; }
echo "relationship table: $(sed -n 4p "$work/out")"

# Some virtual machines change the identifiers while they run: the dumps before and after the
# run bound what the method may have read, and a run that straddles a change is tried again.
apic_check() {  # apic_check NAME [taskset -c 0]
  local name=$1 try
  shift
  for try in 1 2 3; do
    cpuid -r >"$work/before"
    run "$name" "$@" "$driver" apic
    cpuid -r >"$work/after"
    bash "$here/expected_report.sh" apic "$work/before" >"$work/expected"
    if cmp -s "$work/expected" "$work/out"; then
      echo "$name: $(sed -n 4p "$work/out")"
      return
    fi
    bash "$here/expected_report.sh" apic "$work/after" >"$work/expected-after"
    if cmp -s "$work/expected-after" "$work/out"; then
      echo "$name: $(sed -n 4p "$work/out")"
      return
    fi
    cmp -s "$work/before" "$work/after" && break
    echo "$name: the identifiers changed during try $try"
  done
  show "$name" "$work/expected" "$work/out"
  fail "$name"
}
apic_check "APIC identifiers"
apic_check "APIC identifiers on processor 0" taskset -c 0

n=$(nproc --all)
[ "$n" -gt 32 ] && n=32
run "last resort" "$driver" count
printf 'Quorvantel CPU Counting Utility 2.0\n\nUnable to detect single/multi-core status and SMT configuration.\nLogical CPUs = %d, cores = %d, physical packages = %d\nThe Quorvantel Server will consider this system to have %d CPU%s.\n' \
  "$n" "$n" "$n" "$n" "$([ "$n" -gt 1 ] && echo s)" >"$work/expected"
cmp -s "$work/expected" "$work/out" || { show "last resort" "$work/expected" "$work/out"; fail "last resort"; }
echo "last resort: $(sed -n 4p "$work/out")"
