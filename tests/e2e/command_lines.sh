#!/usr/bin/env bash
# The command lines of qcpu-replay and qcpu-record, natively or as Windows programs under Wine:
# --help, -h and --version anywhere and before anything else; an unknown option, or a value
# given to an option that takes none, refused by name with the usage line (status 2); the
# same option twice taken once; two output options refused in one sentence; "--" before a
# file whose name starts with '-'; qcpu-record's -o FILE without a file, twice, or with an
# argument beside it; and --help listing every exit status.
#   command_lines.sh native|32|64 PROGRAM-FOLDER PROFILE
set -euo pipefail
width=$1 dir=$(cd "$2" && pwd) profile=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

if [ "$width" = native ]; then
  replay=("$dir/qcpu-replay") record=("$dir/qcpu-record")
else
  # shellcheck source=../../scripts/wine.sh
  . "$here/../../scripts/wine.sh"
  wine_require "$width"
  replay=(wine_run "$width" "$dir/qcpu-replay.exe") record=(wine_run "$width" "$dir/qcpu-record.exe")
  # Wine reads a Unix path given to a Windows program as a path on its drive Z:.
fi
cp "$profile" "$work/-dash.profile"
cp "$profile" "$work/machine.profile"
cd "$work"

# run NAME EXPECTED-STATUS COMMAND...: standard output and error (CR LF as LF) in out and err.
# Under Wine, a run that ends with status 1 and not a word, which no case here expects and no
# program of ours gives without saying why, is Wine failing to start it (seen once under heavy
# load); it is run once more, and said on standard error so that the log shows it.
run() {
  local name=$1 expected=$2 status=0
  shift 2
  "$@" >out.raw 2>err.raw </dev/null || status=$?
  tr -d '\r' <err.raw | grep -v '^[0-9a-f]*:fixme:' >err || true
  if [ "$width" != native ] && [ "$status" -eq 1 ] && [ "$expected" -ne 1 ] && [ ! -s out.raw ] &&
    [ ! -s err ]; then
    echo "$name: Wine ended the run with status 1 and no word; running it again" >&2
    status=0
    "$@" >out.raw 2>err.raw </dev/null || status=$?
    tr -d '\r' <err.raw | grep -v '^[0-9a-f]*:fixme:' >err || true
  fi
  tr -d '\r' <out.raw >out
  [ "$status" -eq "$expected" ] || fail "$name: status $status, not $expected: $(cat err)"
}
said() {  # said NAME FILE EXPECTED-TEXT: the file is exactly the text
  printf '%s\n' "$3" | cmp -s - "$2" || fail "$1: '$(cat "$2")', not '$3'"
}

"${replay[@]}" --help >usage.raw
tr -d '\r' <usage.raw >usage
usage_line=$(head -n 1 usage)
grep -q '^Usage: qcpu-replay ' usage || fail "qcpu-replay --help: $(cat usage)"
tr '\n' ' ' <usage | grep -q "2 for a bad command line, or a profile that is malformed or cannot be read (with --summary and --compare, after the whole table; with --require-checked, a profile not checked, before anything is written), a machine of --scope with no profile (after the whole output), a summary's JSON or a scope that cannot be read (before anything is written); 3 when standard output cannot be written" ||
  fail "qcpu-replay --help does not list every exit status"
"${replay[@]}" machine.profile >report.raw
tr -d '\r' <report.raw >report
"${replay[@]}" --explain machine.profile >explained.raw
tr -d '\r' <explained.raw >explained

# clang-format off
while IFS='|' read -r arguments status expected; do
  # shellcheck disable=SC2086
  run "qcpu-replay $arguments" "$status" "${replay[@]}" $arguments
  case $expected in
    usage) cmp -s usage out || fail "qcpu-replay $arguments: not the help" ;;
    version) said "qcpu-replay $arguments" out "qcpu-replay 2.0" ;;
    report) cmp -s report out || fail "qcpu-replay $arguments: not the report" ;;
    explained) cmp -s explained out || fail "qcpu-replay $arguments: not the explanation" ;;
    *) [ ! -s out ] || fail "qcpu-replay $arguments: wrote to standard output"
       said "qcpu-replay $arguments" err "$expected"$'\n'"$usage_line" ;;
  esac
done <<'CASES'
--help|0|usage
-h|0|usage
--help --help|0|usage
--help machine.profile|0|usage
machine.profile --help|0|usage
--foo machine.profile -h|0|usage
--version|0|version
--explain --json --version|0|version
--foo machine.profile|2|qcpu-replay: unknown option '--foo'
-x machine.profile|2|qcpu-replay: unknown option '-x'
--explain=1 machine.profile|2|qcpu-replay: option '--explain' takes no value
--json= machine.profile|2|qcpu-replay: option '--json' takes no value
--svg=1 machine.profile|2|qcpu-replay: option '--svg' takes no value
--explain --json machine.profile|2|qcpu-replay: give only one of --explain, --json, --svg, --csv and --html
--svg --json machine.profile|2|qcpu-replay: give only one of --explain, --json, --svg, --csv and --html
--summary --csv --html machine.profile|2|qcpu-replay: give only one of --explain, --json, --svg, --csv and --html
--summary --svg machine.profile|2|qcpu-replay: --svg is for one profile: --summary takes --json, --csv or --html
--explain --summary machine.profile|2|qcpu-replay: --explain is for one profile: --summary takes --json, --csv or --html
--csv machine.profile|2|qcpu-replay: --csv is a form of --summary: give --summary too
--require-checked machine.profile|2|qcpu-replay: --require-checked is for --summary: give --summary too
--summary=1 machine.profile|2|qcpu-replay: option '--summary' takes no value
--summary|2|qcpu-replay: expected one or more profile FILEs or FOLDERs (or '-')
--summary - machine.profile -|2|qcpu-replay: '-' (standard input) given more than once
|2|qcpu-replay: expected one profile FILE (or '-')
machine.profile machine.profile|2|qcpu-replay: expected one profile FILE (or '-')
--explain --explain machine.profile|0|explained
-- -dash.profile|0|report
CASES
# clang-format on

"${record[@]}" --help >usage.raw
tr -d '\r' <usage.raw >usage
usage_line=$(head -n 1 usage)
[ "$usage_line" = "Usage: qcpu-record [-o FILE]" ] || fail "qcpu-record --help: $(cat usage)"
tr '\n' ' ' <usage | grep -q "0 with the profile written; 1 when the machine could not be recorded or its affinity could not be set back; 2 for a bad command line; 3 when standard output or FILE cannot be written" ||
  fail "qcpu-record --help does not list every exit status"
while IFS='|' read -r arguments status expected; do
  # shellcheck disable=SC2086
  run "qcpu-record $arguments" "$status" "${record[@]}" $arguments
  case $expected in
    usage) cmp -s usage out || fail "qcpu-record $arguments: not the help" ;;
    version) said "qcpu-record $arguments" out "qcpu-record 2.0" ;;
    *) [ ! -s out ] || fail "qcpu-record $arguments: wrote to standard output"
       said "qcpu-record $arguments" err "$expected"$'\n'"$usage_line" ;;
  esac
done <<'CASES'
-h|0|usage
extra --help|0|usage
--version --foo|0|version
-o written.profile --version|0|version
--foo|2|qcpu-record: unknown option '--foo'
--help=yes|2|qcpu-record: option '--help' takes no value
extra|2|qcpu-record: takes no arguments
-o|2|qcpu-record: option '-o' needs a value
--output=|2|qcpu-record: option '--output' needs a value
-o written.profile --output=other.profile|2|qcpu-record: option '--output' given twice
-o written.profile -o written.profile|2|qcpu-record: option '-o' given twice
-owritten.profile|2|qcpu-record: unknown option '-owritten.profile'
-o written.profile extra|2|qcpu-record: takes no arguments
CASES
# A line that is refused, or only asks for help, writes no file.
[ ! -e written.profile ] && [ ! -e other.profile ] || fail "qcpu-record: a refused line wrote a file"
echo "command lines ($width): as users expect"
