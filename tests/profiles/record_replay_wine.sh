#!/usr/bin/env bash
# Under Wine, as Windows 7 (relationship table) and as Windows XP (APIC identifiers):
# qcpu-record.exe's profile, replayed by qcpu-replay.exe and by the native qcpu-replay, gives
# qcpu.exe's own report (CR LF line ends from the Windows programs), also at the end of
# qcpu-replay.exe --explain, and --json names its counts. As Windows XP on processor
# 0 alone, the recorder widens the process to every processor and sets both masks back.
# Usage: record_replay_wine.sh WIN32-BUILD-FOLDER NATIVE-QCPU-REPLAY
set -euo pipefail
dir=$(cd "$1" && pwd)
native_replay=$2
for exe in qcpu.exe qcpu-record.exe qcpu-replay.exe; do
  [ -f "$dir/$exe" ] || { echo "FAIL: $dir/$exe is not built"; exit 1; }
done
export WINEPREFIX=${WINEPREFIX:-$dir/wineprefix}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)

version() {  # version PROGRAM.exe winxp|win7: what Wine's version query answers that program
  wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$1" /v Version /d "$2" /f >/dev/null 2>&1
}
cleanup() {
  version qcpu.exe win7 || true
  version qcpu-record.exe win7 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
same() {  # same NAME EXPECTED ACTUAL
  cmp -s "$2" "$3" || { echo "expected:"; od -c "$2"; echo "got:"; od -c "$3"; fail "$1"; }
}
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1 || true

# check NAME FOLDER: the profile FOLDER/profile replays to the report FOLDER/expected.
check() {
  wine "$dir/qcpu-replay.exe" - <"$2/profile" >"$2/wine-replayed" ||
    fail "$1: qcpu-replay.exe exit status $?"
  same "$1, qcpu-replay.exe" "$2/expected" "$2/wine-replayed"
  "$native_replay" "$2/profile" >"$2/replayed" || fail "$1: qcpu-replay exit status $?"
  tr -d '\r' <"$2/expected" >"$2/expected-lf"
  same "$1, native qcpu-replay" "$2/expected-lf" "$2/replayed"
  # --explain ends with the same report; --json names the report's counts.
  wine "$dir/qcpu-replay.exe" --explain - <"$2/profile" >"$2/wine-explained" ||
    fail "$1: qcpu-replay.exe --explain exit status $?"
  tail -c "$(wc -c <"$2/expected")" "$2/wine-explained" >"$2/wine-explained-report"
  same "$1, qcpu-replay.exe --explain" "$2/expected" "$2/wine-explained-report"
  wine "$dir/qcpu-replay.exe" --json - <"$2/profile" >"$2/wine-json" ||
    fail "$1: qcpu-replay.exe --json exit status $?"
  jq -r '"Logical CPUs = \(.logicalCpus), cores = \(.cores), physical packages = \(.physicalPackages)"' \
    "$2/wine-json" >"$2/wine-json-counts" || fail "$1: qcpu-replay.exe --json: $(cat "$2/wine-json")"
  grep -qxF -f "$2/wine-json-counts" "$2/expected-lf" ||
    fail "$1: qcpu-replay.exe --json says $(cat "$2/wine-json")"
}

for v in win7 winxp; do
  mkdir "$work/$v"
  version qcpu.exe "$v"
  version qcpu-record.exe "$v"
  wine "$dir/qcpu.exe" >"$work/$v/expected"
  wine "$dir/qcpu-record.exe" >"$work/$v/profile" || fail "$v: qcpu-record.exe exit status $?"
  want=$([ "$v" = win7 ] && echo 6.1 || echo 5.1)
  grep -q "^windows $want"$'\r'"\$" "$work/$v/profile" ||
    fail "$v: the profile says $(grep '^windows' "$work/$v/profile")"
  check "$v" "$work/$v"
done

# As Windows XP on processor 0 alone (the setting of the loop's last round).
if command -v taskset >/dev/null && [ "$(nproc --all)" -gt 1 ]; then
  mkdir "$work/narrow"
  taskset -c 0 wine "$dir/qcpu.exe" >"$work/narrow/expected"
  taskset -c 0 env WINEDEBUG=+relay wine "$dir/qcpu-record.exe" >"$work/narrow/profile" \
    2>"$work/narrow/relay"
  check "winxp under taskset -c 0" "$work/narrow"
  n=$(nproc --all); [ "$n" -gt 32 ] && n=32
  system=$(printf '%08x' $(((1 << n) - 1)))
  masks() {  # the masks given to one kernel32 call, in order
    grep -oE "Call KERNEL32\.$1\([^)]*\)" "$work/narrow/relay" | sed 's/.*,//; s/)//'
  }
  [ "$(masks SetProcessAffinityMask | tr '\n' ' ')" = "$system 00000001 " ] ||
    fail "process affinity calls: $(masks SetProcessAffinityMask | tr '\n' ' ')"
  [ "$(masks SetThreadAffinityMask | tail -n 1)" = 00000001 ] ||
    fail "the thread was left on $(masks SetThreadAffinityMask | tail -n 1)"
fi
echo "record and replay agree under Wine: $(sed -n 3p "$work/win7/expected" | tr -d '\r')"
