#!/usr/bin/env bash
# The 32-bit qcpu-record.exe on 64-bit Windows (a 64-bit Wine prefix), laid out as the Windows
# package has it: with the 64-bit recorder at x64\qcpu-record.exe beside it, the 64-bit one
# records, given the same arguments (a name with blanks, quotes and backslashes reaches it as
# it was given), standard output and the current folder, and its status is the 32-bit one's.
# Without it, with QCPU_RECORD_NO_HANDOVER set, or with a file there that does not start, the
# 32-bit program records by itself and says once what its profile cannot hold (and, for the
# last, why it did not start); --help says nothing of the kind. The mark that the child gets
# stops a 32-bit program standing at x64\qcpu-record.exe from handing over again, and the
# 64-bit recorder never hands over.
# A profile of the 32-bit program says "glpiex masks 32"; the 64-bit one's does not.
#   record_handover_wine.sh WIN32-BUILD-FOLDER WIN64-BUILD-FOLDER
set -euo pipefail
win32=$(cd "$1" && pwd) win64=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/wine.sh
. "$here/../../scripts/wine.sh"
# 64-bit Windows running a 32-bit program: both widths.
if ! reason=$(wine_can_run 64); then
  echo "SKIPPED: $reason"
  exit 77
fi
wine_require 32
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The layouts: the package's; the 32-bit recorder alone; a file at x64\ that is no program; a
# 32-bit recorder at x64\ with the 64-bit one one folder further; the 64-bit recorder with a
# 32-bit one at its x64\.
layout() {  # layout FOLDER PROGRAM [X64-PROGRAM [X64-X64-PROGRAM]]
  mkdir -p "$work/$1"
  cp "$2" "$work/$1/qcpu-record.exe"
  if [ $# -ge 3 ]; then
    mkdir -p "$work/$1/x64" && cp "$3" "$work/$1/x64/qcpu-record.exe"
  fi
  if [ $# -ge 4 ]; then
    mkdir -p "$work/$1/x64/x64" && cp "$4" "$work/$1/x64/x64/qcpu-record.exe"
  fi
}
layout package "$win32/qcpu-record.exe" "$win64/qcpu-record.exe"
layout alone "$win32/qcpu-record.exe"
echo "not a program" >"$work/not-a-program"
layout broken "$win32/qcpu-record.exe" "$work/not-a-program"
layout chain "$win32/qcpu-record.exe" "$win32/qcpu-record.exe" "$win64/qcpu-record.exe"
layout twin "$win64/qcpu-record.exe" "$win32/qcpu-record.exe"

# run NAME STATUS 32|64 FOLDER [ARGUMENTS...]: FOLDER's qcpu-record.exe, run in $work (with the
# environment variable that `setting` holds, as NAME=VALUE), its standard output in NAME.out and
# its standard error (CR LF as LF, Wine's fixme lines left out) in NAME.err.
run() {
  local name=$1 expected=$2 width=$3 folder=$4 status=0
  shift 4
  (
    cd "$work"
    if [ -n "${setting:-}" ]; then export "${setting?}"; fi
    wine_run "$width" "$work/$folder/qcpu-record.exe" "$@"
  ) >"$work/$name.out" 2>"$work/$name.raw" </dev/null || status=$?
  tr -d '\r' <"$work/$name.raw" | grep -v '^[0-9a-f]*:fixme:' >"$work/$name.err" || true
  [ "$status" -eq "$expected" ] || fail "$name: status $status, not $expected: $(cat "$work/$name.err")"
}
by() {  # by NAME PROFILE 32|64: the profile was written by the recorder of that width
  local width=64
  tr -d '\r' <"$2" | grep -qx 'recorded windows' || fail "$1: no profile in $2: $(head -c 200 "$2")"
  tr -d '\r' <"$2" | grep -qx 'glpiex masks 32' && width=32
  [ "$width" = "$3" ] || fail "$1: recorded by the $width-bit recorder, not the $3-bit one"
}
quiet() {  # quiet NAME: nothing said on standard error
  [ ! -s "$work/$1.err" ] || fail "$1: said '$(cat "$work/$1.err")'"
}
# noted NAME [LINE] LEAD: standard error is LINE (when given), then the note on what a 32-bit
# recording cannot hold, once, beginning "qcpu-record: LEAD".
noted() {
  local name=$1 said
  said=$(cat "$work/$name.err")
  if [ $# -eq 3 ]; then
    [ "$(head -n 1 <<<"$said")" = "$2" ] || fail "$name: '$(head -n 1 <<<"$said")', not '$2'"
    said=$(tail -n +2 <<<"$said")
    shift
  fi
  said=$(tr '\n' ' ' <<<"$said")
  [[ $said == "qcpu-record: $2"* ]] || fail "$name: the note does not begin '$2': $said"
  [ "$(grep -o 'A 32-bit program reaches processors 0 to 31' <<<"$said" | wc -l)" -eq 1 ] &&
    [ "$(grep -o 'qcpu-record: ' <<<"$said" | wc -l)" -eq 1 ] ||
    fail "$name: the note is not said once, alone: $said"
}

# The package: the 64-bit recorder records into a file named from the current folder, with a
# blank in its name, or onto standard output, and says nothing.
mkdir "$work/out dir"
run handover 0 32 package -o 'out dir\hand over.profile'
[ ! -s "$work/handover.out" ] || fail "handover: wrote to standard output with -o"
quiet handover
by handover "$work/out dir/hand over.profile" 64
run stdout 0 32 package
quiet stdout
by stdout "$work/stdout.out" 64
# Its arguments as given, and its status: the 64-bit recorder (the package's runs hand over, as
# the two above show) names an unknown option as it received it; it refuses a folder as the
# file with status 3.
# shellcheck disable=SC1003  # backslashes before the closing quote, not an escaped one
odd='--x "quoted" a\b\ c\\'
run arguments 2 32 package "$odd"
[ "$(head -n 1 "$work/arguments.err")" = "qcpu-record: unknown option '$odd'" ] ||
  fail "arguments: '$(head -n 1 "$work/arguments.err")', not the option as given"
run status 3 32 package -o 'out dir'
grep -q "^qcpu-record: cannot write 'out dir': " "$work/status.err" ||
  fail "status: said '$(cat "$work/status.err")'"

# The 32-bit program records by itself, and says so once.
run alone 0 32 alone
by alone "$work/alone.out" 32
noted alone 'x64\qcpu-record.exe is not beside this program'
run alone-help 0 32 alone --help
quiet alone-help
setting=QCPU_RECORD_NO_HANDOVER=1 run declined 0 32 package
by declined "$work/declined.out" 32
noted declined 'QCPU_RECORD_NO_HANDOVER is set'
run broken 0 32 broken
by broken "$work/broken.out" 32
grep -q '^qcpu-record: cannot start x64\\qcpu-record.exe: .* (error [0-9]*); recording as a 32-bit program$' \
  "$work/broken.err" || fail "broken: '$(head -n 1 "$work/broken.err")'"
noted broken "$(head -n 1 "$work/broken.err")" 'x64\qcpu-record.exe could not be started'

# No second handover: the child's mark keeps a 32-bit program at x64\ recording by itself,
# though the 64-bit one stands one folder further; and the 64-bit recorder never hands over.
run chain 0 32 chain
by chain "$work/chain.out" 32
noted chain 'QCPU_RECORD_NO_HANDOVER is set'
run twin 0 64 twin
quiet twin
by twin "$work/twin.out" 64

echo "the 32-bit recorder hands over to x64\\qcpu-record.exe, and records by itself with a note where it cannot"
