#!/usr/bin/env bash
# Under Wine, as Windows 7 (relationship table) and as Windows XP (APIC identifiers):
# qcpu-record.exe's profile, replayed by qcpu-replay.exe and by the native qcpu-replay, gives
# qcpu.exe's own report (CR LF line ends from the Windows programs), also at the end of
# qcpu-replay.exe --explain, and --json names its counts. As Windows XP on processor
# 0 alone, the recorder widens the process to every processor and sets both masks back.
# qcpu-record.exe -o FILE writes the profile of standard output, and qcpu-replay.exe reads a
# profile saved by PowerShell.
# This shows that the Windows platform, the recorder and the simulated machine agree on what
# the machine answers, not that a method's count is right (wine_report.sh checks that).
# Usage: record_replay_wine.sh 32|64 WINDOWS-BUILD-FOLDER NATIVE-QCPU-REPLAY
set -euo pipefail
bits=$1
dir=$(cd "$2" && pwd)
native_replay=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/wine.sh
. "$here/../../scripts/wine.sh"
wine_require "$bits"
for exe in qcpu.exe qcpu-record.exe qcpu-replay.exe; do
  [ -f "$dir/$exe" ] || { echo "FAIL: $dir/$exe is not built"; exit 1; }
done
work=$(mktemp -d)
cleanup() {
  wine_version qcpu.exe win7 || true
  wine_version qcpu-record.exe win7 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }
show() {  # show NAME EXPECTED ACTUAL
  echo "$1: expected:"; od -c "$2" | tail -n 4; echo "$1: got:"; od -c "$3" | tail -n 4
}
win=(bash "$here/../../scripts/wine.sh" run "$bits")  # a command, so that taskset can run it

# agree FOLDER [taskset -c 0]: records the machine and runs qcpu.exe, then replays the profile
# with qcpu-replay.exe and the native qcpu-replay; true when all three reports are the same.
agree() {
  local f=$1
  shift
  "$@" "${win[@]}" "$dir/qcpu.exe" >"$f/expected" || fail "$f: qcpu.exe exit status $?"
  "$@" env WINEDEBUG=+relay "${win[@]}" "$dir/qcpu-record.exe" \
    >"$f/profile" 2>"$f/relay" || fail "$f: qcpu-record.exe exit status $?"
  "${win[@]}" "$dir/qcpu-replay.exe" - <"$f/profile" >"$f/wine-replayed" ||
    fail "$f: qcpu-replay.exe exit status $?"
  "$native_replay" "$f/profile" >"$f/replayed" || fail "$f: qcpu-replay exit status $?"
  tr -d '\r' <"$f/expected" >"$f/expected-lf"
  cmp -s "$f/expected" "$f/wine-replayed" && cmp -s "$f/expected-lf" "$f/replayed"
}

# check NAME FOLDER [taskset -c 0]. As Windows XP the identifiers that qcpu.exe and the
# recorder read in their two runs may differ on a virtual machine that changes them while it
# runs: a disagreement is tried again before it counts.
check() {
  local name=$1 f=$2 try
  shift 2
  mkdir -p "$f"
  for try in 1 2 3 none; do
    [ "$try" != none ] || break
    agree "$f" "$@" && break
    echo "$name: try $try disagreed"
  done
  if [ "$try" = none ]; then
    cmp -s "$f/expected" "$f/wine-replayed" || {
      show "$name, qcpu-replay.exe" "$f/expected" "$f/wine-replayed"
      fail "$name, qcpu-replay.exe"
    }
    show "$name, native qcpu-replay" "$f/expected-lf" "$f/replayed"
    fail "$name, native qcpu-replay"
  fi
  # --explain ends with the same report; --json names the report's counts.
  "${win[@]}" "$dir/qcpu-replay.exe" --explain - <"$f/profile" >"$f/wine-explained" ||
    fail "$name: qcpu-replay.exe --explain exit status $?"
  tail -c "$(wc -c <"$f/expected")" "$f/wine-explained" >"$f/wine-explained-report"
  cmp -s "$f/expected" "$f/wine-explained-report" || {
    show "$name, qcpu-replay.exe --explain" "$f/expected" "$f/wine-explained-report"
    fail "$name, qcpu-replay.exe --explain"
  }
  "${win[@]}" "$dir/qcpu-replay.exe" --json - <"$f/profile" >"$f/wine-json" ||
    fail "$name: qcpu-replay.exe --json exit status $?"
  jq -r '"Logical CPUs = \(.logicalCpus), cores = \(.cores), physical packages = \(.physicalPackages)"' \
    "$f/wine-json" >"$f/wine-json-counts" || fail "$name: qcpu-replay.exe --json: $(cat "$f/wine-json")"
  grep -qxF -f "$f/wine-json-counts" "$f/expected-lf" ||
    fail "$name: qcpu-replay.exe --json says $(cat "$f/wine-json"), the report $(sed -n 4p "$f/expected-lf")"
}

"${win[@]}" "$dir/qcpu.exe" >/dev/null 2>&1 || true  # the first start of the prefix
for v in win7 winxp; do
  wine_version qcpu.exe "$v"
  wine_version qcpu-record.exe "$v"
  check "$v" "$work/$v"
  want=$([ "$v" = win7 ] && echo 6.1 || echo 5.1)
  grep -q "^windows $want"$'\r'"\$" "$work/$v/profile" ||
    fail "$v: the profile says '$(grep '^windows' "$work/$v/profile" | tr -d '\r')', expected 'windows $want'"
done

# The whole machine: GetLogicalProcessorInformationEx's records, with a 32-bit program's masks
# said so, and every processor that its group record names reached (the profile read back
# above, by both replays).
tr -d '\r' <"$work/win7/profile" >"$work/whole"
grep -q '^glpiex groups ' "$work/whole" || fail "no extended table: $(grep '^glpiex' "$work/whole")"
if [ "$bits" = 32 ]; then
  grep -qx 'glpiex masks 32' "$work/whole" || fail "a 32-bit program's masks are not said so"
else
  ! grep -q '^glpiex masks' "$work/whole" || fail "a 64-bit program's masks said to be 32-bit"
fi
named=0
while read -r mask; do  # the bits set in each group's mask, a hex digit at a time
  for ((i = 2; i < ${#mask}; i++)); do
    for ((d = 16#${mask:i:1}; d > 0; d >>= 1)); do
      named=$((named + (d & 1)))
    done
  done
done < <(sed -n 's/^glpiex group [0-9]* [0-9]* [0-9]* \(0x[0-9A-F]*\)$/\1/p' "$work/whole")
grep -qx "# CPUID of every processor: $named of $named reached" "$work/whole" ||
  fail "$(grep '^# CPUID of every processor' "$work/whole"), expected the $named processors of the groups"

# As Windows XP on processor 0 alone (the setting of the loop's last round).
if command -v taskset >/dev/null && [ "$(nproc --all)" -gt 1 ]; then
  check "winxp under taskset -c 0" "$work/narrow" taskset -c 0
  n=$(nproc --all)
  [ "$n" -gt 32 ] && n=32
  masks() {  # the masks given to one kernel32 call, in order
    wine_calls "$work/narrow/relay" | sed -n "s/^$1([^,]*,\\(.*\\))\$/\\1/p" | tr '\n' ' '
  }
  expected="$(printf '%x' $(((1 << n) - 1))) 1 "
  [ "$(masks SetProcessAffinityMask)" = "$expected" ] ||
    fail "process affinity calls: expected '$expected', got '$(masks SetProcessAffinityMask)'"
  last=$(masks SetThreadAffinityMask | awk '{ print $NF }')
  [ "$last" = 1 ] || fail "the thread was left on $last, expected 1"
fi
# As Windows 7: qcpu-record.exe -o FILE writes what standard output carries, CR LF line ends
# and all (the answers compared by their statements, as a processor's identifier may change
# between two runs on a virtual machine), over a file of that name; a folder of that name is
# refused with status 3. A profile saved by PowerShell 5.1's ">" (UTF-16 little-endian with
# its byte-order mark, CR LF line ends: made here with iconv) replays with qcpu-replay.exe.
wine_version qcpu-record.exe win7
echo "an older file" >"$work/o.profile"
"${win[@]}" "$dir/qcpu-record.exe" -o "$work/o.profile" >"$work/o.out" ||
  fail "qcpu-record.exe -o: exit status $?"
[ ! -s "$work/o.out" ] || fail "qcpu-record.exe -o: wrote to standard output"
statements() { sed 1d "$1" | cut -d ' ' -f 1-4; }
cmp -s <(statements "$work/win7/profile") <(statements "$work/o.profile") ||
  fail "qcpu-record.exe -o: not the profile of standard output: $(diff <(statements "$work/win7/profile") <(statements "$work/o.profile"))"
[ "$(grep -c $'\r$' "$work/o.profile")" -eq "$(wc -l <"$work/o.profile")" ] ||
  fail "qcpu-record.exe -o: a line does not end with CR LF"
"$native_replay" "$work/o.profile" >"$work/o.replayed" || fail "qcpu-replay of -o's file: exit status $?"
cmp -s "$work/win7/expected-lf" "$work/o.replayed" || fail "qcpu-record.exe -o: replays as $(cat "$work/o.replayed")"
mkdir "$work/folder"
status=0
"${win[@]}" "$dir/qcpu-record.exe" -o "$work/folder" >"$work/o.out" 2>"$work/o.err" || status=$?
[ "$status" -eq 3 ] || fail "qcpu-record.exe -o FOLDER: exit status $status"
grep -q "^qcpu-record: cannot write '$work/folder': " "$work/o.err" ||
  fail "qcpu-record.exe -o FOLDER: said '$(cat "$work/o.err")'"
[ -z "$(find "$work" -maxdepth 1 -name '*.tmp')" ] || fail "qcpu-record.exe -o left a file behind"
{ printf '\xFF\xFE'; tr -d '\r' <"$work/win7/profile" | sed 's/$/\r/' | iconv -f ASCII -t UTF-16LE; } \
  >"$work/powershell.profile"
"${win[@]}" "$dir/qcpu-replay.exe" "$work/powershell.profile" >"$work/powershell.replayed" ||
  fail "qcpu-replay.exe of a UTF-16 profile: exit status $?"
cmp -s "$work/win7/expected" "$work/powershell.replayed" ||
  fail "qcpu-replay.exe of a UTF-16 profile: $(cat "$work/powershell.replayed")"

echo "record and replay agree under Wine ($bits-bit): $(sed -n 3p "$work/win7/expected" | tr -d '\r')"
