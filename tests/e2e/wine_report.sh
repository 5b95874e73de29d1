#!/usr/bin/env bash
# qcpu.exe under Wine prints this machine's report with CR LF line ends, to a file and a pipe,
# with or without arguments, exit 0: as Windows 7 through the relationship table, as Windows
# XP through the APIC identifiers (also when the process starts on one processor only, which
# makes it widen its affinity and set it back). Wine's relay log shows which path ran.
set -euo pipefail
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$(dirname "$exe")/wineprefix}
work=$(mktemp -d)
trap 'rm -rf "$work"; bash "$here/wine_version.sh" qcpu.exe win7 || true' EXIT

bash "$here/expected_report.sh" | sed 's/$/\r/' >"$work/expected"
bash "$here/wine_run.sh" "$exe" >/dev/null 2>&1 || true  # first start of the prefix

fail() { echo "FAIL: $*"; exit 1; }
check_report() {  # check_report NAME FILE
  cmp -s "$work/expected" "$2" || {
    echo "expected:"; od -c "$work/expected" | tail -3; echo "got:"; od -c "$2" | tail -3
    diff "$work/expected" "$2" || true
    fail "$1"
  }
}
calls() {  # the kernel32 calls of interest in a relay log
  grep -oE 'Call KERNEL32\.(GetLogicalProcessorInformation|GetProcessAffinityMask|SetProcessAffinityMask|SetThreadAffinityMask)\([^)]*\)' "$1" |
    sed 's/^Call KERNEL32\.//'
}

for version in win7 winxp; do
  bash "$here/wine_version.sh" qcpu.exe "$version"
  bash "$here/wine_run.sh" "$exe" >"$work/file" || fail "$version: exit status $?"
  check_report "$version to a file" "$work/file"
  bash "$here/wine_run.sh" "$exe" some arguments | cat >"$work/pipe"
  check_report "$version to a pipe, with arguments" "$work/pipe"

  WINEDEBUG=+relay bash "$here/wine_run.sh" "$exe" >/dev/null 2>"$work/relay"
  calls "$work/relay" >"$work/calls"
  if [ "$version" = win7 ]; then
    grep -q '^GetLogicalProcessorInformation' "$work/calls" || fail "win7: table not asked"
    ! grep -q 'AffinityMask' "$work/calls" || fail "win7: affinity changed"
  else
    ! grep -q '^GetLogicalProcessorInformation' "$work/calls" || fail "winxp: table asked"
    grep -q '^SetThreadAffinityMask' "$work/calls" || fail "winxp: no processor visited"
  fi
done

# As Windows XP on processor 0 alone: the process is widened to every processor and set back.
taskset -c 0 env WINEDEBUG=+relay bash "$here/wine_run.sh" "$exe" >"$work/narrow" 2>"$work/relay"
check_report "winxp under taskset -c 0" "$work/narrow"
calls "$work/relay" | grep '^SetProcessAffinityMask' | sed 's/.*,//' >"$work/process"
n=$(nproc --all); [ "$n" -gt 32 ] && n=32
system=$(printf '%08x)' $(((1 << n) - 1)))
printf '%s\n%s\n' "$system" "00000001)" | cmp -s - "$work/process" ||
  fail "winxp under taskset: process affinity calls were $(tr '\n' ' ' <"$work/process")"
echo "qcpu.exe under Wine: $(sed -n 3p "$work/file" | tr -d '\r')"
