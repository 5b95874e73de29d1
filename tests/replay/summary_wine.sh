#!/usr/bin/env bash
# qcpu-replay.exe --summary under Wine, where the operands are Windows' own: a folder given as a
# Windows path (drive letter, backslashes) stands for its *.profile files in name order, whatever
# their case; an operand with a wildcard, which the command prompt passes as it is, is expanded
# by the program; one that matches nothing gets a row that says so. Skipped, with the reason,
# where this machine runs no Wine of that width.
#   summary_wine.sh 32|64 PROGRAM-FOLDER FIXTURES-FOLDER
set -euo pipefail
width=$1 dir=$(cd "$2" && pwd) fixtures=$(cd "$3" && pwd)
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
[ "$(files pattern)" = "$share\\A-APP.PROFILE SV-APP-01 true"$'\n'"$share\\b-app.profile sv-app-01 false"$'\n'"$share\\b-app.profile sv-app-01 false" ] ||
  fail "wildcards: $(files pattern)"
summary nothing 2 "$share\\*.none"
[ "$(jq -r '.errors[] | "\(.file): \(.message)"' "$work/nothing.json" | tr -d '\r')" = "$share\\*.none: no file matches '$share\\*.none'" ] ||
  fail "a wildcard that matches nothing: $(jq -c .errors "$work/nothing.json")"
echo "summary under $width-bit Wine: a folder and wildcards as Windows paths"
