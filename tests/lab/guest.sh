#!/usr/bin/env bash
# Runs inside a guest of the machine lab, as /lab/job.sh, with the host's root as its own (read
# only, under a memory overlay) and the job folder at /lab. /lab/params says what to do:
#
#   JOB=prefix   make the Wine prefix (both widths) and pack it as /lab/prefix.tar.gz, each file
#                that is a copy of one of Wine's own replaced by a link to it
#   JOB=run      run every program once and leave each one's output, error and status in
#                /lab/out, with lscpu's view and a raw CPUID dump of every processor; the three
#                recorders' profiles of the whole machine (record-native, record-win32 as
#                Windows 7, record-win64), and the 32-bit recorder's with the 64-bit one beside
#                it as the package has it (record-handover), are each replayed by qcpu-replay
#                --json (machine-*)
set -u
# shellcheck source=/dev/null
. /lab/params
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEPREFIX=/tmp/prefix
wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

make_prefix() {
  local start=$SECONDS
  "$wine64" wineboot -i || return 1
  "$wineserver" -w
  echo "wineboot: $((SECONDS - start)) s"
  # The prefix holds a copy of every library of both widths (over a gigabyte); a link to
  # Wine's own file is the same file to Wine, and keeps the packed prefix to a few megabytes.
  perl /lab/link_copies.pl "$WINEPREFIX" /usr/lib/x86_64-linux-gnu/wine \
    /usr/lib/i386-linux-gnu/wine /usr/share/wine || return 1
  echo "links: $((SECONDS - start)) s"
  tar -C /tmp -czf /lab/prefix.tar.gz.part prefix && mv /lab/prefix.tar.gz.part /lab/prefix.tar.gz
  echo "packed: $((SECONDS - start)) s"
}

# Runs one program, narrowed to TASKSET when given. Usage: run MODE COMMAND...
run() {
  local mode=$1
  shift
  if [ -n "${TASKSET:-}" ]; then
    set -- taskset -c "$TASKSET" "$@"
  fi
  local start=$SECONDS
  "$@" >"/lab/out/$mode.out" 2>"/lab/out/$mode.err"
  echo $? >"/lab/out/$mode.status"
  echo "$mode $((SECONDS - start))" >>/lab/out/seconds
}

# What Wine's version query answers the programs, by their file names: one Wine process for
# them all (each start of one takes 20 s and more under the emulator).
version() {  # version winxp|winxp64|win7 PROGRAM.exe...
  local answer=$1 program
  shift
  {
    echo 'Windows Registry Editor Version 5.00'
    for program; do
      printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s]\n"Version"="%s"\n' "$program" "$answer"
    done
  } >/tmp/version.reg
  run "version-$answer" "$wine64" reg import 'Z:\tmp\version.reg'
}

run_all() {
  mkdir -p /lab/out
  echo "boot $(cut -d' ' -f1 /proc/uptime)" >/lab/out/seconds
  local start=$SECONDS
  tar -C /tmp -xzf "$PREFIX" || return 1
  # The first versions written straight into the prefix's registry, before Wine starts: one
  # process fewer.
  printf '\n[Software\\\\Wine\\\\AppDefaults\\\\%s] 1\n"Version"="winxp"\n' qcpu.exe qcpu-record.exe \
    >>"$WINEPREFIX/user.reg"
  "$wineserver" -p  # one server for every run: each program starts in seconds, not tens
  echo "prefix $((SECONDS - start))" >>/lab/out/seconds
  cpuid -r >/lab/out/cpuid.dump 2>&1
  run lscpu lscpu -p=CPU,CORE,SOCKET
  run native "$NATIVE/qcpu"
  # The native last resort alone, where the tests are built (kept, not a line of run.sh).
  [ -x "$NATIVE/tests/qcpu_method" ] && run native-count "$NATIVE/tests/qcpu_method" count

  run win32-5.1 "$wine32" "$WIN32/qcpu.exe"
  run record32 "$wine32" "$WIN32/qcpu-record.exe"
  run record32-replay "$NATIVE/qcpu-replay" /lab/out/record32.out
  version winxp64 qcpu.exe
  run win64-5.2 "$wine64" "$WIN64/qcpu.exe"
  version win7 qcpu.exe qcpu-record.exe
  run win32-6.1 "$wine32" "$WIN32/qcpu.exe"
  run win64-6.1 "$wine64" "$WIN64/qcpu.exe"

  # The whole machine, as each recorder writes it: the native one, the 32-bit one as Windows 7
  # (the extended table with 32-bit masks) and the 64-bit one; each profile replayed as JSON.
  run record-native "$NATIVE/qcpu-record"
  run machine-native "$NATIVE/qcpu-replay" --json /lab/out/record-native.out
  run record-win32 "$wine32" "$WIN32/qcpu-record.exe"
  run machine-win32 "$NATIVE/qcpu-replay" --json /lab/out/record-win32.out
  run record-win64 "$wine64" "$WIN64/qcpu-record.exe"
  run machine-win64 "$NATIVE/qcpu-replay" --json /lab/out/record-win64.out
  # The 32-bit recorder laid out as the Windows package has it, the 64-bit one at
  # x64\qcpu-record.exe beside it: it hands the recording over.
  mkdir -p /tmp/handover/x64
  cp "$WIN32/qcpu-record.exe" /tmp/handover/
  cp "$WIN64/qcpu-record.exe" /tmp/handover/x64/
  run record-handover "$wine32" /tmp/handover/qcpu-record.exe
  run machine-handover "$NATIVE/qcpu-replay" --json /lab/out/record-handover.out
  free -m >/lab/out/memory  # the guest's memory after every run, the overlay full and Wine still up
  "$wineserver" -k
}

# The native recorder alone, as root: the profile of a machine, for the lab's machines that
# change (record.sh).
record_only() {
  mkdir -p /lab/out
  hostname "$GUEST_NAME" 2>/dev/null || echo "$GUEST_NAME" >/proc/sys/kernel/hostname
  run record-native "$NATIVE/qcpu-record"
}

case $JOB in
  prefix) make_prefix ;;
  run) run_all ;;
  record) record_only ;;
  *) echo "unknown job $JOB"; exit 2 ;;
esac
