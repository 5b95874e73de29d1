#!/usr/bin/env bash
# qcpu-replay.exe --summary under Wine, where the operands are Windows' own: a folder given as a
# Windows path (drive letter, backslashes) stands for its *.profile files in name order, whatever
# their case; an operand with a wildcard, which the command prompt passes as it is, is expanded
# by the program; one that matches nothing gets a row that says so; a file matched twice is read
# once. A folder with profiles named in capitals and in mixed case, a FIFO and a subfolder named
# like a profile gives the same machines, totals and rows as the native program gives. Skipped,
# with the reason, where this machine runs no Wine of that width.
#   summary_wine.sh 32|64 PROGRAM-FOLDER FIXTURES-FOLDER NATIVE-QCPU-REPLAY
set -euo pipefail
width=$1 dir=$(cd "$2" && pwd) fixtures=$(cd "$3" && pwd) native=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v jq >/dev/null || { echo "SKIPPED: jq is not installed: the JSON cannot be read"; exit 77; }
# shellcheck source=../../scripts/wine.sh
. "$here/../../scripts/wine.sh"
wine_require "$width"

# A share: two profiles (one named in capitals), a text file and a subfolder that are not profiles.
mkdir -p "$work/share/sub"
cp "$fixtures/app-01-november.profile" "$work/share/b-app.profile"
cp "$fixtures/app-01-december.profile" "$work/share/A-APP.PROFILE"
cp "$fixtures/markup-host.profile" "$work/share/sub/c.profile"
cp "$fixtures/markup-host.profile" "$work/share/notes.txt"
share="Z:${work//\//\\}\\share"

# summary NAME STATUS ARGUMENTS...: qcpu-replay.exe --summary --json ARGUMENTS into NAME.json.
summary() {
  local name=$1 expected=$2 status=0
  shift 2
  wine_run "$width" "$dir/qcpu-replay.exe" --summary --json "$@" >"$work/$name.json" \
    2>"$work/$name.err" || status=$?
  [ "$status" -eq "$expected" ] ||
    fail "--summary $*: exit status $status, not $expected: $(grep -v ':fixme:' "$work/$name.err")"
  jq -e . "$work/$name.json" >/dev/null || fail "--summary $*: the JSON does not parse"
}
files() { jq -r '.machines[] | "\(.file) \(.host) \(.countedInTotals)"' "$work/$1.json" | tr -d '\r'; }

summary folder 0 "$share"
[ "$(files folder)" = "$share\\A-APP.PROFILE SV-APP-01 true"$'\n'"$share\\b-app.profile sv-app-01 false" ] ||
  fail "a folder as a Windows path: $(files folder)"
summary pattern 0 "$share\\*.profile" "$share\\b-*"
[ "$(files pattern)" = "$share\\A-APP.PROFILE SV-APP-01 true"$'\n'"$share\\b-app.profile sv-app-01 false" ] ||
  fail "wildcards: $(files pattern)"
grep -qxF "qcpu-replay: '$share\\b-app.profile' given again: read once" <(tr -d '\r' <"$work/pattern.err") ||
  fail "a file matched twice: standard error: $(grep -v ':fixme:' "$work/pattern.err")"
summary nothing 2 "$share\\*.none"
[ "$(jq -r '.errors[] | "\(.file): \(.message)"' "$work/nothing.json" | tr -d '\r')" = "$share\\*.none: no file matches '$share\\*.none'" ] ||
  fail "a wildcard that matches nothing: $(jq -c .errors "$work/nothing.json")"
# The same folder natively and under Wine: the profiles whatever the case of their suffix, and the
# FIFO and the subfolder each a row that says why (in words of its own system: a FIFO is a pipe
# to Windows). Wine lists no dangling link, so none is offered here.
mkdir -p "$work/mixed/x.profile"
cp "$fixtures/app-01-december.profile" "$work/mixed/a.profile"
cp "$fixtures/markup-host.profile" "$work/mixed/B.PROFILE"
cp "$fixtures/app-01-november.profile" "$work/mixed/c.Profile"
mkfifo "$work/mixed/fifo.profile"
summary mixed 2 "Z:${work//\//\\}\\mixed"
status=0
timeout 60 "$native" --summary --json "$work/mixed" >"$work/native.json" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "the native program over the same folder: exit status $status"
# The machines (each file's last part) in order, the rows that could not be read and the totals:
# both programs order a folder's files without regard to case.
same() {
  tr -d '\r' <"$1" | jq -c '
    def name: .file | sub(".*[\\\\/]"; "");
    {machines: [.machines[] | [name, .host, .countedInTotals]],
     unread: ([.errors[] | name] | sort), totals}'
}
[ "$(same "$work/mixed.json")" = "$(same "$work/native.json")" ] ||
  fail "the same folder under Wine and natively: $(same "$work/mixed.json") and $(same "$work/native.json")"
jq -e '.totals.machines == 2 and (.machines | length) == 3 and (.errors | length) == 2' \
  "$work/native.json" >/dev/null || fail "the mixed folder natively: $(same "$work/native.json")"
echo "summary under $width-bit Wine: a folder and wildcards as Windows paths, a file matched twice, a folder of mixed case as natively"
