#!/usr/bin/env bash
# qcpu.exe under Wine prints this machine's report with CR LF line ends, to a file and a pipe,
# with or without arguments, exit 0 (and 3, with one line on standard error, when standard
# output is a full disk or closed):
#   - as Windows 7 through the relationship table: the counts that lscpu reads from the sysfs
#     topology that Wine builds the table from;
#   - as Windows XP through the APIC identifiers: the counts that this machine's own CPUID
#     answers lead to (expected_report.sh apic), also when the process starts on one processor
#     only, which makes it widen its affinity and set it back.
# Wine's relay log shows which path ran. Every run joins the one Wine session that
# wine_require holds for this script. Usage: wine_report.sh 32|64 QCPU.EXE
set -euo pipefail
bits=$1
exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/wine.sh
. "$here/../../scripts/wine.sh"
wine_require "$bits"
win=(bash "$here/../../scripts/wine.sh" run "$bits")  # a command, so that taskset can run it
work=$(mktemp -d)
trap 'rm -rf "$work"; wine_version qcpu.exe win7 || true' EXIT

fail() { echo "FAIL: $*"; exit 1; }
same() {  # same NAME EXPECTED ACTUAL
  cmp -s "$2" "$3" && return 0
  echo "$1: expected:"; od -c "$2" | tail -n 4; echo "$1: got:"; od -c "$3" | tail -n 4
  diff "$2" "$3" || true
  fail "$1"
}

# The report of one run, as Windows 7 or XP, to a file or (with arguments) through a pipe, with
# Wine's relay log in $work/relay. A failed run is told with what Wine said.
# Usage: report VERSION file|pipe [taskset -c 0]
report() {
  local version=$1 how=$2 status=0
  shift 2
  if [ "$how" = file ]; then
    "$@" env WINEDEBUG=+relay "${win[@]}" "$exe" >"$work/out" 2>"$work/relay" || status=$?
  else
    { "$@" env WINEDEBUG=+relay "${win[@]}" "$exe" some arguments 2>"$work/relay" ||
      echo $? >"$work/status"; } | cat >"$work/out"
    if [ -f "$work/status" ]; then status=$(cat "$work/status"); rm "$work/status"; fi
  fi
  [ "$status" -eq 0 ] ||
    fail "$version to a $how${*:+, under $*}: exit status $status; Wine said:"$'\n'"$(wine_said "$work/relay")"
}

# check VERSION file|pipe [taskset -c 0]: one run against its expectation. As Windows XP the
# expectation comes from CPUID dumps taken just before and after the run: some virtual
# machines change the identifiers while they run, and a run that straddles a change is tried
# again.
check() {
  local version=$1 how=$2 name="$1 to a $2" try dump
  shift 2
  [ $# -gt 0 ] && name="$name, under $*"
  if [ "$version" = win7 ]; then
    report "$version" "$how" "$@"
    same "$name" "$work/table" "$work/out"
    return
  fi
  for try in 1 2 3; do
    cpuid -r >"$work/before"
    report "$version" "$how" "$@"
    cpuid -r >"$work/after"
    for dump in before after; do
      bash "$here/expected_report.sh" apic "$work/$dump" | sed 's/$/\r/' >"$work/apic"
      cmp -s "$work/apic" "$work/out" && return 0
    done
    cmp -s "$work/before" "$work/after" && break
    echo "$name: the identifiers changed during try $try"
  done
  same "$name" "$work/apic" "$work/out"
}

bash "$here/expected_report.sh" table | sed 's/$/\r/' >"$work/table"

for version in win7 winxp; do
  wine_version qcpu.exe "$version"
  for how in file pipe; do
    check "$version" "$how"
    wine_calls "$work/relay" >"$work/calls"
    if [ "$version" = win7 ]; then
      grep -q '^GetLogicalProcessorInformation' "$work/calls" || fail "win7: table not asked"
      ! grep -q 'AffinityMask' "$work/calls" ||
        fail "win7: affinity changed: $(tr '\n' ' ' <"$work/calls")"
    else
      ! grep -q '^GetLogicalProcessorInformation' "$work/calls" || fail "winxp: table asked"
      grep -q '^SetThreadAffinityMask' "$work/calls" || fail "winxp: no processor visited"
    fi
  done
  cp "$work/out" "$work/$version"
done

# As Windows XP on processor 0 alone: the process is widened to every processor and set back.
if [ "$(nproc --all)" -gt 1 ]; then
  check winxp file taskset -c 0
  wine_calls "$work/relay" | sed -n 's/^SetProcessAffinityMask([^,]*,\(.*\))$/\1/p' >"$work/process"
  n=$(nproc --all)
  [ "$n" -gt 32 ] && n=32
  printf '%x\n1\n' $(((1 << n) - 1)) >"$work/process.expected"
  same "winxp under taskset -c 0: the SetProcessAffinityMask masks" "$work/process.expected" \
    "$work/process"
fi
# A report that cannot be written: status 3 and one line on standard error (CR LF).
while IFS='|' read -r how reason; do
  status=0
  if [ "$how" = full ]; then
    "${win[@]}" "$exe" >/dev/full 2>"$work/err" || status=$?
  else
    "${win[@]}" "$exe" >&- 2>"$work/err" || status=$?
  fi
  [ "$status" -eq 3 ] ||
    fail "to a $how standard output: exit status $status; Wine said:"$'\n'"$(wine_said "$work/err")"
  printf 'qcpu: cannot write to standard output: %s\r\n' "$reason" | cmp -s - "$work/err" ||
    fail "to a $how standard output, it said: '$(cat "$work/err")'"
done <<'CASES'
full|No space left on device
closed|Bad file descriptor
CASES
echo "qcpu.exe ($bits-bit) under Wine: $(sed -n 3p "$work/win7" | tr -d '\r') (win7);" \
  "$(sed -n 3p "$work/winxp" | tr -d '\r') (winxp); exit 3 to a full or closed standard output"
