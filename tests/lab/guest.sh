#!/usr/bin/env bash
# Runs inside a guest of the machine lab, as /lab/job.sh, with the host's root as its own (read
# only, under a memory overlay) and the job folder at /lab. /lab/params says what to do:
#
#   JOB=prefix   make the Wine prefix (both widths) and pack it as /lab/prefix.tar.gz, each file
#                that is a copy of one of Wine's own replaced by a link to it
#   JOB=run      run every program once (see MODES) and leave each one's output, error and
#                status in /lab/out, with lscpu's view and a raw CPUID dump of every processor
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

# What Wine's version query answers a program, by the program's file name.
version() {  # version PROGRAM.exe winxp|winxp64|win7
  run "version-$1-$2" "$wine64" reg add "HKCU\\Software\\Wine\\AppDefaults\\$1" /v Version /d "$2" /f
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
  version qcpu.exe winxp64
  run win64-5.2 "$wine64" "$WIN64/qcpu.exe"
  version qcpu.exe win7
  run win32-6.1 "$wine32" "$WIN32/qcpu.exe"
  run win64-6.1 "$wine64" "$WIN64/qcpu.exe"
  "$wineserver" -k
}

case $JOB in
  prefix) make_prefix ;;
  run) run_all ;;
  *) echo "unknown job $JOB"; exit 2 ;;
esac
