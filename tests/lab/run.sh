#!/usr/bin/env bash
# Boots one guest of a chosen processor model and shape in the emulator and runs qcpu's
# programs in it: the native qcpu, the shipped 32-bit qcpu.exe as Windows XP and as Windows 7,
# its 64-bit twin as Windows XP x64 and as Windows 7, qcpu-record.exe (32-bit, as Windows XP)
# replayed by the native qcpu-replay, and lscpu; then the whole machine as the native recorder,
# the 32-bit qcpu-record.exe (as Windows 7) and the 64-bit one recorded it, and as the 32-bit one
# recorded it with the 64-bit one beside it at x64\qcpu-record.exe (which it hands over to).
#
#   run.sh --cpu MODEL --sockets S [--dies D] --cores C --threads T [--taskset CPUS]
#          [--keep DIR] [--timeout SECONDS]
#
# Prints one line per run, and nothing else, on standard output:
#   MODE<TAB>LOGICAL<TAB>CORES<TAB>PACKAGES<TAB>CLASSIFICATION LINE
# MODE is lscpu, native, win32-5.1, win32-6.1, win64-5.2, win64-6.1 or record32-replay; the
# counts are the report's (lscpu: CPU(s), cores in all, sockets, and '-' for the line). Then
# four lines of the whole machine, in the same form:
#   machine-native, machine-win32, machine-win64, machine-handover<TAB>LOGICAL<TAB>CORES<TAB>PACKAGES<TAB>smt=true|false source=NAME
# the "machine" counts of qcpu-replay --json over the profile that the native qcpu-record,
# the 32-bit qcpu-record.exe (as Windows 7), the 64-bit one, and the 32-bit one with the 64-bit
# one at x64\qcpu-record.exe beside it wrote in the guest. Last, a line for each of those
# profiles that holds the firmware's tables (the recorder read them):
#   firmware-native, firmware-win32, ...<TAB>THREADS<TAB>CORES<TAB>SOCKETS<TAB>maker=MAKER vm=true|false hypervisor=NAME
# the "firmware" source of the replay (the populated sockets, their cores and threads), the
# firmware's maker, whether the machine is named a virtual machine, and the hypervisor's name
# ('-' for none); where the source is not counted, '-' for its counts and fault=KEY after them.
#
# --taskset CPUS starts every program narrowed to those processors (taskset -c CPUS).
# --keep DIR leaves each run's output and the guest's raw CPUID dump (cpuid.dump) in DIR: the
#   recorders' profiles are record-native.out, record-win32.out, record-win64.out and
#   record-handover.out, their replays machine-native.out and so on.
# --timeout SECONDS bounds the guest's life (default: 600 plus 8 for each processor: a bound
#   for a guest that hangs, far above the 1 to 3 minutes that a guest takes, since a machine busy
#   with other work can make the emulator three times slower).
# The programs are taken from build/native, build/win32 and build/win64, or from the folders
# that QCPU_NATIVE_DIR, QCPU_WIN32_DIR and QCPU_WIN64_DIR name.
#
# Exit status: 0 when every run printed a report; 1 when a run failed or the guest did not
# finish in time (said on standard error); 2 for bad arguments, an unknown model or a shape
# the emulator refuses.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lab.sh
. "$here/lab.sh"

modes=(lscpu native win32-5.1 win32-6.1 win64-5.2 win64-6.1 record32-replay
  machine-native machine-win32 machine-win64 machine-handover)

usage() {
  sed -n '/^#   run.sh/,/^#  *\[--keep/s/^#   //p' "$0" | sed 's/^/usage: /;2,$s/^usage: /       /'
}
bad() { echo "run.sh: $*" >&2; exit 2; }
# A whole number from 1 on. Usage: count NAME VALUE
count() { [[ $2 =~ ^[1-9][0-9]{0,3}$ ]] || bad "$1 must be a whole number from 1, not '$2'"; }

cpu='' sockets='' dies=1 cores='' threads='' narrow='' keep='' seconds=''
while [ $# -gt 0 ]; do
  if [ "$1" = --help ] || [ "$1" = -h ]; then
    usage
    exit 0
  fi
  [ $# -ge 2 ] || bad "$1 needs a value"
  case $1 in
    --cpu) cpu=$2 ;;
    --sockets) count "$1" "$2"; sockets=$2 ;;
    --dies) count "$1" "$2"; dies=$2 ;;
    --cores) count "$1" "$2"; cores=$2 ;;
    --threads) count "$1" "$2"; threads=$2 ;;
    --taskset) [[ $2 =~ ^[0-9]+([-,][0-9]+)*$ ]] || bad "--taskset takes a CPU list such as 0 or 0-3,6, not '$2'"; narrow=$2 ;;
    --keep) keep=$2 ;;
    --timeout) count "$1" "$2"; seconds=$2 ;;
    *) bad "unknown option '$1'" ;;
  esac
  shift 2
done
[ -n "$cpu" ] && [ -n "$sockets" ] && [ -n "$cores" ] && [ -n "$threads" ] ||
  bad "--cpu, --sockets, --cores and --threads are required"
[[ $cpu =~ ^[A-Za-z0-9_.-]+$ ]] || bad "unknown CPU model '$cpu'"
reason=$(lab_can_run) || { echo "run.sh: the lab cannot run here: $reason" >&2; exit 1; }
"$lab_qemu" -cpu help | awk '{ print $2 }' | grep -qxF "$cpu" ||
  bad "unknown CPU model '$cpu' (qemu-system-x86_64 -cpu help lists them)"
total=$((sockets * dies * cores * threads))
seconds=${seconds:-$((600 + 8 * total))}

native=${QCPU_NATIVE_DIR:-$lab_root/build/native}
win32=${QCPU_WIN32_DIR:-$lab_root/build/win32}
win64=${QCPU_WIN64_DIR:-$lab_root/build/win64}
for program in "$native/qcpu" "$native/qcpu-record" "$native/qcpu-replay" "$win32/qcpu.exe" \
  "$win32/qcpu-record.exe" "$win64/qcpu.exe" "$win64/qcpu-record.exe"; do
  [ -f "$program" ] || { echo "run.sh: $program is not built (make build)" >&2; exit 1; }
done

lab_image || { echo "run.sh: the guest's image could not be made" >&2; exit 1; }
prefix=$(lab_prefix) || { echo "run.sh: the Wine prefix could not be made" >&2; exit 1; }
job=$(lab_job run) || exit 1
trap 'rm -rf "$job"' EXIT
native=$(cd "$native" && pwd -P) win32=$(cd "$win32" && pwd -P) win64=$(cd "$win64" && pwd -P)
printf '%s=%q\n' PREFIX "$prefix" NATIVE "$native" WIN32 "$win32" WIN64 "$win64" \
  TASKSET "$narrow" >>"$job/params"
# The folders the guest must see as the host has them, wherever they are.
printf '%s\n' "$native" "$win32" "$win64" "$(dirname "$prefix")" >"$job/visible"

status=0
# SMAP off: with it, the emulator faults every Wine process at its return to user mode.
lab_boot "$job" "$seconds" 2048 -cpu "$cpu,-smap" \
  -smp "$total,sockets=$sockets,dies=$dies,cores=$cores,threads=$threads" || status=$?
case $status in
  0) ;;
  2) echo "run.sh: the emulator refuses this machine" >&2; exit 2 ;;
  124) echo "run.sh: the guest did not finish within $seconds s and was ended" >&2; exit 1 ;;
  125) echo "run.sh: the guest did not boot" >&2; exit 1 ;;
  *) echo "run.sh: the guest failed" >&2; exit 1 ;;
esac
if [ "$(cat "$job/status")" != 0 ]; then
  tail -n 20 "$job/job.log" >&2
  echo "run.sh: the job in the guest failed" >&2
  exit 1
fi

out=$job/out
lscpu_line() {  # lscpu_line FILE: CPU(s), distinct (socket, core) pairs, distinct sockets
  awk -F, '!/^#/ { cpus++; core[$3 "," $2] = 1; socket[$3] = 1 }
    END { for (c in core) cores++; for (s in socket) sockets++
          printf "lscpu\t%d\t%d\t%d\t-\n", cpus, cores, sockets }' "$1"
}
# The whole machine's counts from qcpu-replay --json: its "machine" object, when it has one.
machine_line() {  # machine_line MODE FILE
  jq -er --arg mode "$1" '.machine
    | select(type == "object" and ([.logicalCpus, .cores, .physicalPackages] | map(type) | unique) == ["number"]
      and (.smt | type) == "boolean")
    | [$mode, .logicalCpus, .cores, .physicalPackages, "smt=\(.smt) source=\(.source)"] | @tsv' "$2" 2>/dev/null
}
# Why FILE gave no machine line: its "machine", or what is wrong with the JSON.
no_machine() {  # no_machine FILE
  jq -r 'if type != "object" then "not a JSON object"
    elif has("machine") | not then "no \"machine\" key (this qcpu-replay does not tell the whole machine)"
    elif .machine == null then "\"machine\" is null: the profile holds nothing beyond the 32-bit view"
    else "\"machine\" is not {logicalCpus, cores, physicalPackages, smt, source}: \(.machine | tojson)" end' \
    "$1" 2>/dev/null || echo "not JSON: $(head -c 200 "$1")"
}
# What the firmware's tables said of the machine, from qcpu-replay --json: its "firmware" source
# (the populated sockets of central processors, their cores and threads, '-' where it is not
# counted, with its fault), the maker
# and whether the machine is named a virtual machine, and by which hypervisor.
firmware_line() {  # firmware_line MODE FILE
  jq -er --arg mode "$1" '. as $all | (.sources // [])[]
    | select(.source == "firmware")
    | [$mode, .logicalCpus // "-", .cores // "-", .physicalPackages // "-",
       "maker=\($all.firmware.maker // "-") vm=\($all.hypervisor.role == "virtualMachine") hypervisor=\($all.hypervisor.name // "-")"
       + if .fault then " fault=\(.fault)" else "" end]
    | @tsv' "$2" 2>/dev/null
}
failed=0
for mode in "${modes[@]}"; do
  run=$mode
  case $mode in
    record32-replay) recorder=record32 ;;
    machine-*) recorder=record-${mode#machine-} ;;
    *) recorder='' ;;
  esac
  [ -n "$recorder" ] && [ "$(cat "$out/$recorder.status" 2>/dev/null)" != 0 ] && run=$recorder
  if [ "$(cat "$out/$run.status" 2>/dev/null)" != 0 ]; then
    echo "run.sh: $run failed (status $(cat "$out/$run.status" 2>/dev/null || echo none)):" >&2
    tail -n 5 "$out/$run.err" >&2 2>/dev/null
    failed=1
    continue
  fi
  if [ "$mode" = lscpu ]; then
    lscpu_line "$out/lscpu.out"
  elif [ "${mode#machine-}" != "$mode" ]; then
    if ! machine_line "$mode" "$out/$mode.out"; then
      echo "run.sh: $mode gave no machine counts: $(no_machine "$out/$mode.out")" >&2
      failed=1
    fi
  elif ! report_line "$mode" "$out/$mode.out"; then
    echo "run.sh: $mode printed no report:" >&2
    head -n 5 "$out/$mode.out" "$out/$mode.err" >&2
    failed=1
  fi
done
# A firmware line for each recorder whose profile holds the firmware's tables.
for mode in "${modes[@]}"; do
  [ "${mode#machine-}" != "$mode" ] && [ -f "$out/$mode.out" ] || continue
  firmware_line "firmware-${mode#machine-}" "$out/$mode.out"
done
if [ -n "$keep" ]; then
  mkdir -p "$keep" && cp "$out"/* "$keep"/
fi
exit $failed
