#!/usr/bin/env bash
# The one Wine set-up of the tests, the Makefile and bench/run: one prefix of the build's own
# (a 64-bit prefix, which runs 64-bit and, where the kernel can, 32-bit programs), no debug
# output, no add-on installer, the loader that fits the program, and the per-program Windows
# version.
#
#   wine.sh run 32|64 PROGRAM.exe [ARGUMENTS...]   run a Windows program
#   wine.sh version PROGRAM.exe winxp|win7|...    what Wine's version query answers PROGRAM.exe
#   wine.sh can-run 32|64                         status 0 if this machine runs such programs;
#                                                 else status 1 and the reason on one line
#   wine.sh calls RELAY-LOG                       the kernel32 calls of interest in a relay log
#                                                 (WINEDEBUG=+relay), masks as plain hex
#   wine.sh check 32|64 PROGRAM.exe [ARGUMENTS...] run in a session of its own (below), or skip
#                                                 (status 77) with the reason
#   wine.sh summary                               which Windows checks can run here, one line
#   wine.sh said LOG                              what Wine itself said in a program's standard
#                                                 error (relay tracing left out), last lines
#
# Sourced, it defines the same as functions (wine_run, wine_version, wine_can_run,
# wine_require, wine_calls, wine_said), and wine_session.
# The prefix is build/wineprefix, or QCPU_WINEPREFIX (never the user's own WINEPREFIX). QCPU_WINE32 and QCPU_WINE64 name
# other loaders (QCPU_WINE32=/usr/lib/wine/wine64 sends the 32-bit checks through the 64-bit
# loader, to try the checks themselves on a machine without 32-bit execution).

wine_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${QCPU_WINEPREFIX:-$wine_root/build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

# The loader of one width. Debian's `wine` wrapper tries the 32-bit loader first, so each
# width names its own.
wine_loader() {  # wine_loader 32|64
  local name=wine
  [ "$1" = 64 ] && name=wine64
  local override
  if [ "$1" = 64 ]; then override=${QCPU_WINE64:-}; else override=${QCPU_WINE32:-}; fi
  if [ -n "$override" ]; then
    echo "$override"
  elif [ -x "/usr/lib/wine/$name" ]; then
    echo "/usr/lib/wine/$name"
  else
    command -v "$name" || echo "$name"
  fi
}

# The wine server of the loaders (Debian's starts it as `wineserver -p0`).
wine_server() {  # wine_server OPTIONS...
  local server
  server="$(dirname "$(wine_loader 64)")/wineserver"
  [ -x "$server" ] || server=wineserver
  "$server" "$@"
}

# Creates the prefix on first use, with the 64-bit loader (where there is one) so that it
# serves both widths. One process at a time may create it; what Wine said is kept beside it.
wine_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      "$(wine_loader 64)" wineboot -i >"$WINEPREFIX.log" 2>&1 ||
        "$(wine_loader 32)" wineboot -i >>"$WINEPREFIX.log" 2>&1 || true
      wine_server -w 2>/dev/null || true
      if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine.sh: could not make the Wine prefix $WINEPREFIX; Wine said:" >&2
        wine_said "$WINEPREFIX.log" >&2
        exit 1
      fi
    fi
  ) 9>"$WINEPREFIX.lock"
}

# One Wine session for the rest of the calling script. Debian's wine server has no grace time
# (-p0): about a second after the last Windows program ends it stops the session's system
# processes (services.exe, explorer.exe, ...) and then exits, and the next program starts a
# server and a session again. A program that starts while a server is on its way out meets it
# half gone: it retries for some five seconds, may start a session whose processes crash
# ("Unhandled page fault"), and when the old server takes longer to go (a loaded machine) it
# ends with status 1: "a wine server seems to be running, but I cannot connect to it".
# So wine_session waits until any server of the prefix has exited, then starts a Windows
# program that waits for a line on a pipe whose only writer is the calling shell: the session
# that it starts stays up, and every program run meanwhile joins it at once, until the calling
# shell ends and the pipe with it. The next wine_session waits for that session to end.
wine_session() {
  [ -z "${wine_held:-}" ] || return 0
  wine_prefix
  wine_server -w 2>/dev/null || true
  local width=64 dir pid tenths=0
  wine_can_run 64 >/dev/null || width=32
  dir=$(mktemp -d)
  mkfifo "$dir/hold"
  WINEDEBUG=-all "$(wine_loader "$width")" cmd.exe /c "echo ready& set /p line=" \
    <"$dir/hold" >"$dir/said" 2>&1 &
  pid=$!
  exec {wine_held}<>"$dir/hold"
  until grep -qs '^ready' "$dir/said"; do
    if [ "$tenths" -ge 1200 ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "wine.sh: the Wine session did not start; Wine said:" >&2
      wine_said "$dir/said" >&2
      rm -rf "$dir"
      return 1
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  rm -rf "$dir"
}

wine_run() {  # wine_run 32|64 PROGRAM.exe [ARGUMENTS...]
  local loader
  loader=$(wine_loader "$1")
  shift
  wine_prefix
  "$loader" "$@"
}

wine_version() {  # wine_version PROGRAM.exe VERSION
  wine_prefix
  local said status=0
  said=$(mktemp)
  "$(wine_loader 64)" reg add "HKCU\\Software\\Wine\\AppDefaults\\$1" /v Version /d "$2" /f \
    >"$said" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "wine.sh: could not set $1's Windows version to $2 (status $status); Wine said:" >&2
    wine_said "$said" >&2
  fi
  rm -f "$said"
  return "$status"
}

# Tries the loader itself: a Linux program of that width. A kernel without 32-bit execution
# refuses the 32-bit loader ("Exec format error") whatever the processor could do.
wine_can_run() {  # wine_can_run 32|64
  local loader out
  loader=$(wine_loader "$1")
  if ! out=$("$loader" --version 2>&1); then
    echo "this machine runs no $1-bit Wine: $(echo "$out" | tail -n 1 | sed 's/^.*line [0-9]*: //')"
    return 1
  fi
  return 0
}

# For a test: a width this machine cannot run is skipped (ctest's status 77), with the reason;
# one it can run gets its Wine session (wine_session) for the rest of the test.
wine_require() {  # wine_require 32|64
  local reason
  if ! reason=$(wine_can_run "$1"); then
    echo "SKIPPED: $reason"
    exit 77
  fi
  wine_session
}

# Lines NAME(ARGUMENTS) for the calls of interest, hex arguments without leading zeros, so that
# 32-bit and 64-bit relay logs read alike.
wine_calls() {  # wine_calls RELAY-LOG
  grep -aoE 'Call KERNEL32\.(GetLogicalProcessorInformation|GetProcessAffinityMask|SetProcessAffinityMask|SetThreadAffinityMask)\([^)]*\)' "$1" |
    sed -E 's/^Call KERNEL32\.//; s/([(,])0+([0-9a-f])/\1\2/g'
}

# Wine's own messages in what a run wrote to standard error ("wine: ...", "wine client
# error: ...", "err:" and "fixme:" lines, and the rest), the relay trace left out: for a
# failure message.
wine_said() {  # wine_said LOG
  local said
  said=$(grep -avE '^[0-9a-f]{4}:(Call|Ret|trace:relay:|Starting thread)' "$1" | tail -n 12) || true
  if [ -n "$said" ]; then
    echo "$said"
  else
    echo "(Wine said nothing)"
  fi
}

wine_summary() {
  local ran=() skipped=() width reason
  for width in 32 64; do
    if reason=$(wine_can_run "$width"); then
      ran+=("$width-bit")
    else
      skipped+=("$width-bit skipped: $reason")
    fi
  done
  local line="Windows checks under Wine:"
  if [ ${#ran[@]} -eq 2 ]; then
    line="$line both 32-bit and 64-bit ran"
  elif [ ${#ran[@]} -eq 1 ]; then
    line="$line ${ran[0]} ran"
  else
    line="$line none ran"
  fi
  for reason in "${skipped[@]}"; do
    line="$line; $reason"
  done
  echo "$line; $(lab_summary)"
}

# What the machine lab's checks of this run left in build/lab/ran: in how many guests the
# shipped 32-bit programs and the twin ran, or why they did not.
lab_summary() {
  local ran_folder=${QCPU_LAB_BUILD:-$wine_root/build/lab}/ran guests=0 skipped_why="" file
  for file in "$ran_folder"/*; do
    [ -f "$file" ] || continue
    if [ "$(cat "$file")" = ran ]; then
      guests=$((guests + 1))
    else
      skipped_why=$(sed 's/^skipped: //' "$file")
    fi
  done
  if [ "$guests" -gt 0 ]; then
    echo "in the machine lab: the 32-bit programs and the 64-bit twin ran in $guests guest$([ "$guests" -gt 1 ] && echo s)"
  elif [ -n "$skipped_why" ]; then
    echo "machine lab skipped: $skipped_why"
  else
    echo "the machine lab did not run"
  fi
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  command=${1:-}
  shift || true
  case $command in
    run) wine_run "$@" ;;
    check)
      wine_require "$1"
      wine_run "$@"
      ;;
    version) wine_version "$@" ;;
    can-run) wine_can_run "$@" ;;
    calls) wine_calls "$@" ;;
    said) wine_said "$@" ;;
    summary) wine_summary ;;
    *)
      sed -n '2,/^$/s/^# \{0,1\}//p' "$0" >&2
      exit 2
      ;;
  esac
fi
