#!/usr/bin/env bash
# qcpu-record then qcpu-replay prints qcpu's own report on this machine, byte for byte, from a
# pipe and from a file (written by -o FILE, or saved as UTF-16 or with UTF-8's mark), also when
# the process starts on processor 0 alone; qcpu-replay refuses bad input with a message naming
# the file and line, status 2 and nothing on standard output.
# Usage: record_replay_native.sh QCPU QCPU-RECORD QCPU-REPLAY
set -euo pipefail
qcpu=$1 record=$2 replay=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
same() {  # same NAME EXPECTED ACTUAL
  cmp -s "$2" "$3" || { echo "expected:"; cat "$2"; echo "got:"; cat "$3"; fail "$1"; }
}

"$qcpu" >"$work/expected"
before=$(date -u +%Y-%m-%dT%H:%M:%SZ)
"$record" >"$work/profile" || fail "qcpu-record: exit status $?"
after=$(date -u +%Y-%m-%dT%H:%M:%SZ)
head -n 1 "$work/profile" | grep -q "^# $(hostname)" || fail "first line does not name the host"
# The host and the date as statements; the date in UTC, between the clock before and after.
grep -qxF "host $(hostname)" "$work/profile" || fail "no 'host $(hostname)': $(grep '^host' "$work/profile")"
recorded=$(sed -n 's/^date //p' "$work/profile")
[[ ! $recorded < $before && ! $recorded > $after ]] ||
  fail "date '$recorded', not between $before and $after"
"$record" | "$replay" - >"$work/piped" || fail "qcpu-replay -: exit status $?"
same "record | replay -" "$work/expected" "$work/piped"
"$replay" "$work/profile" >"$work/file" || fail "qcpu-replay FILE: exit status $?"
same "replay FILE" "$work/expected" "$work/file"

# The whole machine: a sysfs line for each online processor, as the kernel's own files say it,
# and each online processor's CPUID, its own or for '*'.
cpus() {  # the numbers of a kernel CPU list, one a line
  local part
  for part in ${1//,/ }; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
sys=/sys/devices/system/cpu
online=$(cpus "$(cat "$sys/online")")
count=$(echo "$online" | wc -l)
for cpu in $online; do
  t=$sys/cpu$cpu/topology
  die=-
  [ -r "$t/die_id" ] && die=$(cat "$t/die_id")
  siblings=$(cat "$t/core_cpus_list" 2>/dev/null || cat "$t/thread_siblings_list")  # as qcpu-record
  line="sysfs $cpu $(cat "$t/physical_package_id") $die $(cat "$t/core_id") $siblings"
  grep -qxF "$line" "$work/profile" || fail "no line '$line': $(grep "^sysfs $cpu " "$work/profile")"
  grep -qE "^cpuid ($cpu|\*) 0x1 0 " "$work/profile" || fail "no leaf 1 of processor $cpu"
done
[ "$(grep -c '^sysfs ' "$work/profile")" -eq "$count" ] || fail "not one sysfs line per processor"
grep -qx "# CPUID of every processor: $count of $count reached" "$work/profile" ||
  fail "$(grep '^# CPUID of every processor' "$work/profile"), expected all $count"

# -o FILE writes the bytes that standard output carries (the time, in the first line and the
# date statement, aside), over a file of that name; a file that cannot be written is said with
# its name and status 3, and leaves nothing beside it; anything but a file of that name is left
# alone.
printf '%s\n' "an older file, longer than any profile of one line" >"$work/o.profile"
"$record" -o "$work/o.profile" >"$work/out" || fail "qcpu-record -o: exit status $?"
[ ! -s "$work/out" ] || fail "qcpu-record -o: wrote to standard output"
untimed() { sed '1d;/^date /d' "$@"; }
cmp -s <(untimed "$work/profile") <(untimed "$work/o.profile") ||
  fail "qcpu-record -o: not the bytes of standard output: $(diff <(untimed "$work/profile") <(untimed "$work/o.profile"))"
"$record" --output=- | untimed | cmp -s <(untimed "$work/profile") - || fail "qcpu-record --output=-"
unwritable() {  # unwritable NAME FILE MESSAGE
  local status=0
  "$record" -o "$2" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 3 ] || fail "$1: exit status $status"
  [ ! -s "$work/out" ] || fail "$1: wrote to standard output"
  grep -qxF "qcpu-record: cannot write '$2': $3" "$work/err" || fail "$1: said '$(cat "$work/err")'"
}
mkdir "$work/folder"
unwritable "-o in a missing folder" "$work/none/o.profile" "No such file or directory"
unwritable "-o a folder" "$work/folder" "Is a directory"
unwritable "-o a device" /dev/null "not a regular file"
[ -c /dev/null ] || fail "qcpu-record -o /dev/null replaced the device"
[ -z "$(ls "$work/folder")" ] && [ -z "$(find "$work" -maxdepth 1 -name '*.tmp')" ] ||
  fail "qcpu-record -o left a file behind: $(ls "$work" "$work/folder")"

# Saved by PowerShell 5.1's ">" (UTF-16 little-endian with its byte-order mark, CR LF line
# ends) or with UTF-8's mark, the profile replays the same, from a file or standard input.
{ printf '\xFF\xFE'; sed 's/$/\r/' "$work/profile" | iconv -f ASCII -t UTF-16LE; } >"$work/utf16.profile"
{ printf '\xEF\xBB\xBF'; cat "$work/profile"; } >"$work/utf8.profile"
for saved in utf16 utf8; do
  "$replay" "$work/$saved.profile" >"$work/replayed-$saved" || fail "$saved: exit status $?"
  same "replay a $saved profile" "$work/expected" "$work/replayed-$saved"
done
"$replay" - <"$work/utf16.profile" >"$work/replayed-utf16" || fail "utf16 from standard input"
same "replay a utf16 profile from standard input" "$work/expected" "$work/replayed-utf16"

# On processor 0 alone the recorder widens the process to every processor to read them all.
if command -v taskset >/dev/null && [ "$(nproc --all)" -gt 1 ]; then
  taskset -c 0 "$qcpu" >"$work/expected0"
  taskset -c 0 "$record" >"$work/profile0"
  grep -q '^affinity 0x00000001 ' "$work/profile0" || fail "taskset -c 0: $(grep affinity "$work/profile0")"
  [ "$(grep -c '^cpuid [0-9]* 0x1 ' "$work/profile0")" -eq "$(nproc --all)" ] ||
    fail "taskset -c 0: not every processor was read"
  "$replay" "$work/profile0" >"$work/replayed0"
  same "under taskset -c 0" "$work/expected0" "$work/replayed0"
fi

# Bad input: a message on standard error, nothing on standard output, status 2.
refused() {  # refused NAME EXPECTED-STDERR-PATTERN ARGUMENTS...
  local name=$1 pattern=$2 status=0
  shift 2
  "$replay" "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  [ "$status" -eq 2 ] || fail "$name: exit status $status"
  [ ! -s "$work/out" ] || fail "$name: wrote to standard output"
  grep -qE "$pattern" "$work/err" || fail "$name: said '$(cat "$work/err")'"
}
lines=$(wc -l <"$work/profile")
# A bad line before the end statement, which stays the last line.
{ head -n -1 "$work/profile"; echo "cpuid 8192 0x1 0 0 0 0 0"; tail -n 1 "$work/profile"; } >"$work/bad.profile"
refused "malformed profile" "^$work/bad.profile:$lines: cpuid: CPU 8192 is out of range 0\.\.8191\$" \
  "$work/bad.profile"
{ printf '\xFF\xFE'; sed 's/$/\r/' "$work/bad.profile" | iconv -f ASCII -t UTF-16LE; } >"$work/bad-utf16.profile"
refused "malformed UTF-16 profile" \
  "^$work/bad-utf16.profile:$lines: cpuid: CPU 8192 is out of range 0\.\.8191\$" "$work/bad-utf16.profile"
# A recording cut at a line boundary (a copy that stopped, a mail that truncated it) is refused
# as cut short at the last line read, wherever the cut falls, the whole machine's part
# included; the whole recording is checked, and so is its UTF-16 copy.
for replayed in "$work/profile" "$work/utf16.profile"; do
  "$replay" --json "$replayed" | grep -q '"checked": true, ' || fail "$replayed: not checked"
done
first_sysfs=$(grep -n '^sysfs ' "$work/profile" | head -n 1 | cut -d: -f1)
for keep in 2 "$first_sysfs" $((lines - 1)); do
  head -n "$keep" "$work/profile" >"$work/cut.profile"
  refused "cut after line $keep" \
    "^$work/cut.profile:$keep: the profile stops after this line with no 'end' statement: it was cut short" \
    "$work/cut.profile"
done
# The same cut in a recording of the older format (no format, no end) leaves a whole machine
# smaller than its system mask: refused as inconsistent, not replayed as a smaller machine.
system=$(sed -n 's/^affinity 0x[0-9A-F]* \(0x[0-9A-F]*\)$/\1/p' "$work/profile")
if [ -n "$system" ] && [ $((system & (system - 1))) -ne 0 ]; then  # two processors or more
  grep -vE '^(format|end) ' "$work/profile" | head -n $((first_sysfs - 1)) >"$work/older.profile"
  refused "an older recording cut after its first sysfs line" \
    "^$work/older.profile:$((first_sysfs - 1)): sysfs: inconsistent: the sysfs lines from here name 1 processor, fewer than the " \
    "$work/older.profile"
fi
{ cat "$work/utf16.profile"; printf '# caf\xE9\r\n' | iconv -f LATIN1 -t UTF-16LE; } >"$work/accent.profile"
refused "UTF-16 profile with an accent" \
  "^$work/accent.profile:$((lines + 1)): not ASCII text \(UTF-16 character U\+00E9\): save the profile as ASCII with qcpu-record -o FILE" \
  "$work/accent.profile"
refused "missing file" "cannot open '$work/none.profile'" "$work/none.profile"
refused "directory" "cannot read '$work'" "$work"
refused "no argument" "expected one profile FILE"
refused "two arguments" "expected one profile FILE" "$work/profile" "$work/profile"
refused "unknown option" "^qcpu-replay: unknown option '--frobnicate'$" --frobnicate
# Reading stops at the first malformed line, and at the size limit: endless input is refused.
refused "endless zeros" "^/dev/zero:1: a control character, 0x00: save the profile as ASCII" /dev/zero
{ echo bogus; cat /dev/zero; } | { "$replay" - >"$work/out" 2>"$work/err" && fail "bogus: accepted"; } || true
grep -qx "<stdin>:1: unknown statement 'bogus'" "$work/err" || fail "endless input: $(cat "$work/err")"
yes '# a comment' | { "$replay" - >"$work/out" 2>"$work/err" && fail "endless comments: accepted"; } || true
grep -qE '^<stdin>:[0-9]+: the profile goes on past 29360128 bytes' "$work/err" ||
  fail "endless comments: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "endless comments: wrote to standard output"
printf 'windows 6.1\nwindows 5.1\n' | { "$replay" - >"$work/out" 2>"$work/err" && fail "stdin: accepted"; } || true
grep -qx '<stdin>:2: windows: given twice (first on line 1)' "$work/err" || fail "stdin: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "stdin: wrote to standard output"

# Standard output that cannot be written (a full disk, a closed stream): the tools say so on
# standard error and exit with status 3 (qcpu's own case is in tests/e2e/native_report.sh).
lost() {  # lost NAME full|closed COMMAND...
  local name=$1 how=$2 status=0
  shift 2
  if [ "$how" = full ]; then
    "$@" >/dev/full 2>"$work/err" || status=$?
  else
    "$@" >&- 2>"$work/err" || status=$?
  fi
  [ "$status" -eq 3 ] || fail "$name: exit status $status"
  grep -q "cannot write to standard output" "$work/err" || fail "$name: said '$(cat "$work/err")'"
}
if [ -w /dev/full ]; then
  lost "replay to a full disk" full "$replay" "$work/profile"
  lost "replay --help to a full disk" full "$replay" --help
  lost "record to a full disk" full "$record"
  lost "record --version to a full disk" full "$record" --version
fi
lost "replay with standard output closed" closed "$replay" "$work/profile"
lost "record with standard output closed" closed "$record"

"$replay" --version | grep -qx 'qcpu-replay 2\.0' || fail "qcpu-replay --version"
"$record" --version | grep -qx 'qcpu-record 2\.0' || fail "qcpu-record --version"
"$replay" --help | grep -q '^Usage: qcpu-replay \[--explain | --json | --svg\] FILE$' || fail "qcpu-replay --help"
"$record" --help | grep -q '^Usage: qcpu-record' || fail "qcpu-record --help"
status=0; "$record" extra >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "qcpu-record with an argument: exit status $status"
echo "record and replay agree: $(sed -n 3p "$work/expected")"
