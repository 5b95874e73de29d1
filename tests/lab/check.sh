#!/usr/bin/env bash
# Boots one guest of the matrix (tests/lab/matrix) with run.sh and holds each run to what the
# guest's shape, its own kernel and its own CPUID answers say it must print:
#   lscpu                       the shape written on the emulator's command line;
#   native, win32-6.1, win64-6.1  (the relationship table) the guest kernel's topology of
#                               processors 0 to 31 (expected_report.sh table), which in turn
#                               must be the shape's first 32 processors;
#   win32-5.1, win64-5.2        (the APIC identifiers) the counts that the guest's own CPUID
#                               answers lead to (expected_report.sh apic over its dump), which
#                               in turn must be the shape's;
#   record32-replay             what win32-5.1 printed;
#   machine-native, machine-win32, machine-win64
#                               (the whole machine, as each recorder wrote it) the shape: every
#                               processor, core and package, SMT where a core has two threads,
#                               counted from the system's own table (sysfs, the extended table).
#   machine-handover            (the 32-bit recorder with the 64-bit one beside it, as the
#                               package has them) what machine-win64 gives, from a profile that
#                               the 64-bit recorder wrote, nothing said; and the 32-bit recorder
#                               alone (record-win32) says once what its profile cannot hold.
#   firmware-native             (the firmware's tables, read as root) the shape's sockets, and
#                               the machine named a virtual machine.
# Where the matrix says that a view or method gives something else by design or by a fault
# outside qcpu, that is expected instead, and the reason is printed.
#
#   check.sh NAME     status 0 when every run held, 1 when one did not, 77 (skipped, with the
#                     reason) where no guest can be booted on this machine
#   check.sh --all    every guest of the matrix in turn, then a table of the results
#
# Each guest checked leaves a line in build/lab/ran/NAME (ran or skipped, and why), from which
# make test's last line tells where the Windows programs ran. With QCPU_LAB_KEEP=DIR set, each
# guest's outputs (run.sh --keep: the reports, the profiles, the CPUID dump) and its lines are
# left in DIR/NAME, to check a disagreement against what was recorded.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lab.sh
. "$here/lab.sh"
expected_report=$here/../e2e/expected_report.sh
matrix=$here/matrix
name=${1:?usage: check.sh NAME | --all}

if [ "$name" = --all ]; then
  results=() failed=0
  # shellcheck disable=SC2013  # a case name is one word
  for case in $(awk '$1 == "case" { print $2 }' "$matrix"); do
    start=$SECONDS
    bash "$0" "$case"
    status=$?
    case $status in 0) result=holds ;; 77) result=skipped ;; *) result=FAILED failed=1 ;; esac
    results+=("$(printf '%-22s %-8s %4d s' "$case" "$result" $((SECONDS - start)))")
    echo
  done
  echo "The machine lab, $(date -u '+%Y-%m-%d'):"
  printf '  %s\n' "${results[@]}"
  exit $failed
fi

read -r _ _ model sockets dies cores threads narrow _ < <(awk -v n="$name" '$1 == "case" && $2 == n' "$matrix")
[ -n "${model:-}" ] || { echo "check.sh: no case '$name' in $matrix" >&2; exit 2; }
mkdir -p "$lab_build/ran"
if ! reason=$(lab_can_run); then
  echo "skipped: $reason" >"$lab_build/ran/$name"
  echo "SKIPPED: the machine lab cannot run here: $reason"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=(--cpu "$model" --sockets "$sockets" --dies "$dies" --cores "$cores" --threads "$threads")
[ "$narrow" = - ] || args+=(--taskset "$narrow")
echo "$name: run.sh ${args[*]}"
start=$SECONDS
bash "$here/run.sh" "${args[@]}" --keep "$work/out" >"$work/lines"
status=$?
cat "$work/lines"
if [ -n "${QCPU_LAB_KEEP:-}" ]; then
  rm -rf "${QCPU_LAB_KEEP:?}/$name" && mkdir -p "$QCPU_LAB_KEEP/$name" &&
    cp -r "$work/lines" "$work/out" "$QCPU_LAB_KEEP/$name/"
fi
echo "$name: the guest took $((SECONDS - start)) s"
echo ran >"$lab_build/ran/$name"
[ "$status" -eq 0 ] || { echo "FAIL: run.sh ended with status $status"; exit 1; }
out=$work/out

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
line_of() { awk -F'\t' -v mode="$1" '$1 == mode' "$work/lines"; }
# The line that a report (expected_report.sh's, LF line ends) gives for MODE.
expected_line() {  # expected_line MODE COMMAND...
  local mode=$1
  shift
  "$@" >"$work/report" && report_line "$mode" "$work/report"
}
# An override from the matrix: "LOGICAL CORES PACKAGES WHY", or nothing.
override() {  # override lscpu|table|apic
  awk -v n="$name" -v what="$1" '$1 == "expect" && $2 == n && $3 == what {
      split($4, c, "/"); $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); print c[1], c[2], c[3], $0 }' "$matrix"
}
hold() {  # hold WHAT EXPECTED-LINE ACTUAL-LINE
  [ "$2" = "$3" ] || fail "$1: expected '$2', got '$3'"
}

# The shape, and its first 32 processors in the emulator's numbering.
total=$((sockets * dies * cores * threads))
read -r logical32 cores32 packages32 < <(awk -v s="$sockets" -v d="$dies" -v c="$cores" -v t="$threads" 'BEGIN {
  for (i = 0; i < s; i++) for (j = 0; j < d; j++) for (k = 0; k < c; k++) for (l = 0; l < t; l++)
    if (n < 32) { n++; core[i "," j "," k] = 1; socket[i] = 1 }
  for (x in core) nc++; for (x in socket) ns++
  print n, nc, ns }')

# lscpu: the shape itself.
read -r l c p why < <(override lscpu)
if [ -n "${l:-}" ]; then
  echo "NOTE: lscpu: $l/$c/$p in place of the shape: $why"
else
  l=$total c=$((sockets * dies * cores)) p=$sockets
fi
hold lscpu "$(printf 'lscpu\t%s\t%s\t%s\t-' "$l" "$c" "$p")" "$(line_of lscpu)"

# The counts l, c and p that a method must give: the shape's first 32 processors, or what
# the matrix says in their place (and why).
method_counts() {  # method_counts table|apic
  read -r l c p why < <(override "$1")
  if [ -n "${l:-}" ]; then
    echo "NOTE: $1: $l/$c/$p in place of the shape: $why"
  else
    l=$logical32 c=$cores32 p=$packages32
  fi
}

# The relationship table: the guest kernel's view, which is the shape's.
kernel=$(expected_line native bash "$expected_report" table "$out/lscpu.out" "$out/cpuid.dump")
method_counts table
hold "the guest kernel's view against the shape" \
  "$(expected_line native bash "$expected_report" counts table "$l" "$c" "$p" "$out/cpuid.dump")" "$kernel"
hold native "$kernel" "$(line_of native)"
# The native last resort, run alone where it was built: the processors configured, at most 32.
if [ -f "$out/native-count.out" ]; then
  n=$((total < 32 ? total : 32))
  hold "the native last resort" \
    "$(printf 'native-count\t%d\t%d\t%d\tUnable to detect single/multi-core status and SMT configuration.' "$n" "$n" "$n")" \
    "$(report_line native-count "$out/native-count.out")"
  echo "native last resort: $n logical CPUs"
fi
# Wine's relationship table marks no core as shared on some versions (Flags 0 where the core
# has two logical processors); qcpu then says "SMT disabled" as it would on Windows. Told
# from the table that qcpu-record.exe recorded in this guest.
marks_no_shared_core() {  # marks_no_shared_core PROFILE
  local word relationship mask flags shared=0 flagged=0
  while read -r word relationship mask flags _; do
    [ "$word" = record ] && [ "$relationship" = 0 ] || continue
    (((mask & (mask - 1)) != 0)) && shared=1
    [ "$flags" = 1 ] && flagged=1
  done < <(tr -d '\r' <"$1")
  [ "$shared" = 1 ] && [ "$flagged" = 0 ]
}
wine_table=$kernel
if marks_no_shared_core "$out/record32.out"; then
  read -r _ l c p _ <<<"$(echo "$kernel" | tr '\t' ' ')"
  wine_table=$(expected_line native bash "$expected_report" counts table "$l" "$c" "$p" "$out/cpuid.dump" 0)
  echo "NOTE: win32-6.1, win64-6.1: Wine's table marks no core as shared (ProcessorCore.Flags 0), a fault of this Wine: SMT in use is not seen"
fi
for mode in win32-6.1 win64-6.1; do
  expected=${wine_table/#native/$mode}
  read -r l c p why < <(override "$mode")
  if [ -n "${l:-}" ]; then
    echo "NOTE: $mode: $l/$c/$p: $why"
    expected=$(expected_line "$mode" bash "$expected_report" counts table "$l" "$c" "$p" \
      "$out/cpuid.dump" "$(echo "$wine_table" | grep -q 'SMT enabled' && echo 1 || echo 0)")
  fi
  hold "$mode" "$expected" "$(line_of "$mode")"
done

# The APIC identifiers: the counts of the guest's own CPUID answers, which are the shape's.
apic=$(expected_line win32-5.1 bash "$expected_report" apic "$out/cpuid.dump")
method_counts apic
hold "the guest's CPUID answers against the shape" \
  "$(expected_line win32-5.1 bash "$expected_report" counts apic "$l" "$c" "$p" "$out/cpuid.dump")" "$apic"
hold win32-5.1 "$apic" "$(line_of win32-5.1)"
hold win64-5.2 "${apic/#win32-5.1/win64-5.2}" "$(line_of win64-5.2)"
hold record32-replay "$(line_of win32-5.1 | sed 's/^win32-5.1/record32-replay/')" "$(line_of record32-replay)"

# The whole machine, from each recorder's profile: the shape itself, every processor, counted
# from the system's own table (sysfs on Linux, the extended table on Windows), or what the
# matrix says in its place for that recorder (machine-native, ...) or for all three (machine),
# from whichever source the replay found best. SMT is told when a core has more than one
# logical processor.
for mode in machine-native machine-win32 machine-win64; do
  source=glpiEx
  [ "$mode" = machine-native ] && source=sysfs
  actual=$(line_of "$mode")
  read -r l c p why < <(override "$mode")
  [ -n "${l:-}" ] || read -r l c p why < <(override machine)
  if [ -n "${l:-}" ]; then
    echo "NOTE: $mode: $l/$c/$p (from ${actual##* source=}) in place of the shape: $why"
    actual=${actual% source=*}
    source=''
  else
    l=$total c=$((sockets * dies * cores)) p=$sockets
  fi
  smt=false
  [ "$l" -gt "$c" ] && smt=true
  hold "$mode" "$(printf '%s\t%s\t%s\t%s\tsmt=%s%s' "$mode" "$l" "$c" "$p" "$smt" "${source:+ source=$source}")" "$actual"
done

# The firmware's tables, as the native recorder read them as root: one Processor Information
# record a populated socket, so the shape's sockets, and the machine named a virtual machine
# (by CPUID's hypervisor leaves or, where they are silent, by the firmware's maker).
firmware=$(line_of firmware-native)
if [ -z "$firmware" ]; then
  fail "firmware-native: no firmware source counted in machine-native.out"
else
  read -r _ l c p words <<<"$(tr '\t' ' ' <<<"$firmware")"
  [ "$p" = "$sockets" ] || fail "firmware-native: $p sockets for the shape's $sockets ($firmware)"
  [[ " $words " == *" vm=true "* ]] || fail "firmware-native: not named a virtual machine ($words)"
  echo "firmware: $l threads, $c cores, $p sockets, $words"
fi
# Wine 8.0 builds the table that GetSystemFirmwareTable gives from its own view (a System record
# from the kernel's DMI identity, no Processor Information record), so under Wine the firmware
# source is no third view of the processors: said, not held.
for mode in firmware-win32 firmware-win64 firmware-handover; do
  line=$(line_of "$mode")
  [ -z "$line" ] || echo "NOTE: $mode: $(tr '\t' ' ' <<<"$line"): Wine builds this table from its own view, with no processors"
done

# The 32-bit recorder laid out as the Windows package has it hands over: the 64-bit one wrote the
# profile (its masks not said to be 32-bit), so the whole machine is machine-win64's, and nothing
# is said. The 32-bit recorder alone (record-win32) says once what its profile cannot hold.
before=$failures
if tr -d '\r' <"$out/record-handover.out" | grep -qx 'glpiex masks 32'; then
  fail "machine-handover: the 32-bit recorder wrote the profile (glpiex masks 32): it did not hand over"
fi
[ ! -s "$out/record-handover.err" ] || fail "machine-handover: said '$(cat "$out/record-handover.err")'"
hold machine-handover "$(line_of machine-win64 | sed 's/^machine-win64/machine-handover/')" \
  "$(line_of machine-handover)"
note=$(tr -d '\r' <"$out/record-win32.err" | tr '\n' ' ')
[[ $note == 'qcpu-record: x64\qcpu-record.exe is not beside this program'* ]] &&
  [ "$(grep -o 'qcpu-record: ' <<<"$note" | wc -l)" -eq 1 ] ||
  fail "record-win32: not the one note on what a 32-bit recording cannot hold: '$note'"
[ "$failures" -gt "$before" ] ||
  echo "handover: the 32-bit recorder ran x64\\qcpu-record.exe; alone, it said what its profile cannot hold"

if [ "$failures" -gt 0 ]; then
  echo "$name: $failures disagreement(s)"
  exit 1
fi
echo "$name: every run holds"
