#!/usr/bin/env bash
# qcpu-replay --summary over a folder that holds, beside its profiles (one named in capitals, one
# in mixed case), every entry that is named like a profile and cannot be one: a dangling link, a
# link that loops, a FIFO, a link to the folder itself and a subfolder. In each form (table,
# JSON, CSV, page) the profiles are counted, whatever the case of their suffix, each odd entry
# has its row that says why, and the status is 2; nothing waits on the FIFO. A FIFO or a device
# given by name is refused the same way (a single replay still reads a pipe), and a file given
# by name, through its folder and by a second link is read once, with a word, status 0.
#   summary_folder.sh QCPU-REPLAY MACHINES-FOLDER FIXTURES-FOLDER
set -euo pipefail
replay=$1 machines=$2 fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v jq >/dev/null || { echo "SKIPPED: jq is not installed: the JSON cannot be read"; exit 77; }
command -v mkfifo >/dev/null || { echo "SKIPPED: no mkfifo: no FIFO to offer"; exit 77; }

# summary NAME STATUS ARGUMENTS...: qcpu-replay --summary ARGUMENTS into NAME.out and NAME.err,
# with the exit status expected; one that waits (timeout's 124) is a failure of its own.
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

summary() {
  local name=$1 expected=$2 status=0
  shift 2
  timeout 60 "$replay" --summary "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  [ "$status" -ne 124 ] || fail "--summary $*: still running after a minute (waiting on the FIFO?)"
  [ "$status" -eq "$expected" ] ||
    fail "--summary $*: exit status $status, not $expected: $(cat "$work/$name.err")"
}

share=$work/share
mkdir -p "$share/x.profile"
cp "$fixtures/app-01-december.profile" "$share/a.profile"
cp "$fixtures/markup-host.profile" "$share/B.PROFILE"
cp "$machines/Intel-Nehalem-2xXeon-X5550.profile" "$share/c.Profile"
cp "$fixtures/app-01-november.profile" "$share/x.profile/inside.profile"
cp "$fixtures/app-01-november.profile" "$share/notes.txt"
ln -s "$work/nowhere" "$share/dangling.profile"
ln -s loop.profile "$share/loop.profile"
ln -s . "$share/self.profile"
mkfifo "$share/fifo.profile"

# The rows expected, in name order without regard to case (as on Windows): the profiles, then
# each odd entry and why.
profiles=("$share/a.profile" "$share/B.PROFILE" "$share/c.Profile")
odd=(
  "$share/dangling.profile|a dangling link"
  "$share/fifo.profile|not a regular file: a FIFO"
  "$share/loop.profile|a link that loops"
  "$share/self.profile|a link to a folder"
  "$share/x.profile|a folder"
)
unread="qcpu-replay: ${#odd[@]} profiles of $((${#profiles[@]} + ${#odd[@]})) could not be read (their rows say why)"

summary table 2 "$share"
summary json 2 --json "$share"
summary csv 2 --csv "$share"
summary page 2 --html "$share"
for form in table json csv page; do
  [ "$(cat "$work/$form.err")" = "$unread" ] || fail "--summary ($form): standard error: $(cat "$work/$form.err")"
done

[ "$(jq -r '.machines[].file' "$work/json.out")" = "$(printf '%s\n' "${profiles[@]}")" ] ||
  fail "--json: the profiles read: $(jq -r '.machines[].file' "$work/json.out")"
[ "$(jq '.totals.machines' "$work/json.out")" = "${#profiles[@]}" ] ||
  fail "--json: the machines counted: $(jq -c .totals "$work/json.out")"
[ "$(jq -r '.errors[] | "\(.file)|\(.message)"' "$work/json.out")" = "$(printf '%s\n' "${odd[@]}")" ] ||
  fail "--json: the odd entries: $(jq -c .errors "$work/json.out")"
tr -d '\r' <"$work/table.out" >"$work/table"
tr -d '\r' <"$work/csv.out" >"$work/csv"
grep -qE "^${#profiles[@]} machines " "$work/table" || fail "the table does not count ${#profiles[@]} machines"
for profile in "${profiles[@]}"; do
  grep -qF "$profile," "$work/csv" || fail "--csv: no row for $profile"
  grep -qF "data-file=\"$profile\"" "$work/page.out" || fail "--html: no row for $profile"
done
for entry in "${odd[@]}"; do
  file=${entry%%|*} why=${entry#*|}
  table_rows "$work/table" | grep -qxF "$file $why" || fail "the table's row for $file: $(table_rows "$work/table" | grep -F "$file")"
  grep -qE "^$file,.*,$why\$" "$work/csv" || fail "--csv's row for $file: $(grep -F "$file" "$work/csv")"
  grep -qE "<td data-column=\"name\">$file</td><td data-column=\"error\" colspan=\"[0-9]+\">$why</td>" "$work/page.out" ||
    fail "--html's row for $file: $(grep -F "$file" "$work/page.out")"
done
grep -q inside.profile "$work/table" "$work/json.out" && fail "a subfolder's profile was read"
grep -q notes.txt "$work/table" && fail "a file not named .profile was read"

# --- Named on the command line: a FIFO and a device are refused, not opened; one profile
# alone is still read from a pipe.
summary operands 2 --json "$share/fifo.profile" /dev/null "$share/a.profile"
[ "$(jq -r '.errors[] | "\(.file)|\(.message)"' "$work/operands.out")" = \
  "$share/fifo.profile|not a regular file: a FIFO"$'\n'"/dev/null|not a regular file: a character device" ] ||
  fail "a FIFO and a device as operands: $(jq -c .errors "$work/operands.out")"
timeout 60 "$replay" <(cat "$share/a.profile") >/dev/null || fail "a profile alone, from a pipe"

# --- One file by name, through its folder and by a hard link: one machine, said on standard
# error, status 0.
mkdir "$work/once"
cp "$fixtures/app-01-december.profile" "$work/once/a.profile"
ln "$work/once/a.profile" "$work/once/b.profile"
cp "$fixtures/markup-host.profile" "$work/once/c.profile"
summary once 0 --json "$work/once/a.profile" "$work/once" "$work/once/./c.profile"
[ "$(jq -r '.machines[].file' "$work/once.out")" = "$work/once/a.profile"$'\n'"$work/once/c.profile" ] ||
  fail "a file given again: $(jq -r '.machines[].file' "$work/once.out")"
[ "$(jq '.machines | map(select(.repeatedHost)) | length' "$work/once.out")" = 0 ] ||
  fail "a file given again is taken for a host recorded twice"
[ "$(cat "$work/once.err")" = "qcpu-replay: '$work/once/a.profile' given again: read once
qcpu-replay: '$work/once/b.profile' is '$work/once/a.profile' given again: read once
qcpu-replay: '$work/once/./c.profile' is '$work/once/c.profile' given again: read once" ] ||
  fail "a file given again: standard error: $(cat "$work/once.err")"
# A folder given twice: one line, however many profiles it holds.
summary twice 0 --json "$work/once" "$work/once"
[ "$(cat "$work/twice.err")" = "qcpu-replay: '$work/once/b.profile' is '$work/once/a.profile' given again: read once
qcpu-replay: '$work/once' given again: its 3 profiles read once" ] ||
  fail "a folder given twice: standard error: $(cat "$work/twice.err")"

echo "summary of a folder: ${#profiles[@]} profiles in any case, in order without regard to case, ${#odd[@]} odd entries named in four forms, FIFO and device operands refused, a file given three times read once, a folder given twice said once"
