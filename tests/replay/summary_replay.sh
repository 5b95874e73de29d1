#!/usr/bin/env bash
# qcpu-replay --summary over the real machines and a few profiles of its own (a host recorded
# twice, a spoilt profile, a host name that is markup): the table, the JSON and the CSV say the
# same thing, each machine's JSON object is its own --json with "file" added, a profile that
# cannot be read gets the message its replay alone gives and makes the status 2 after the whole
# output, the repeated host counts once, from its later recording. Folders as operands (their
# *.profile files in name order), '-' for standard input, and the whole machine's columns and
# "differs" lines on the profiles that hold it, read from the comparison that --json and
# --explain give. Skipped where python3 (to read the CSV) is missing.
#   summary_replay.sh QCPU-REPLAY MACHINES-FOLDER WHOLE-MACHINES-FOLDER FIXTURES-FOLDER
set -euo pipefail
replay=$1 machines=$2 whole=$3 fixtures=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
if ! command -v python3 >/dev/null; then
  echo "SKIPPED: python3 is not installed: the CSV cannot be read"
  exit 77
fi

# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

# summary NAME STATUS ARGUMENTS...: qcpu-replay --summary ARGUMENTS into NAME.out and NAME.err,
# with the exit status expected.
summary() {
  local name=$1 expected=$2 status=0
  shift 2
  "$replay" --summary "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
  [ "$status" -eq "$expected" ] ||
    fail "--summary $*: exit status $status, not $expected: $(cat "$work/$name.err")"
}

# --- The real machines and the fixtures, in the three forms.
bad=$fixtures/bad-cpu.profile
status=0
"$replay" "$bad" >/dev/null 2>"$work/bad.err" || status=$?
[ "$status" -eq 2 ] || fail "the spoilt fixture replays with status $status"
message=$(cat "$work/bad.err")
# A folder's profiles in name order without regard to case (bytes where names differ in case
# alone), as the summary reads them on every system.
by_name() { printf '%s\n' "$@" | LC_ALL=C sort -f; }
mapfile -t profiles < <(by_name "$machines"/*.profile && by_name "$fixtures"/*.profile)
count=${#profiles[@]}
summary table 2 "$machines" "$fixtures"
summary json 2 --json "$machines" "$fixtures"
summary csv 2 --csv "$machines" "$fixtures"
for form in table json csv; do
  [ "$(cat "$work/$form.err")" = "qcpu-replay: 1 profile of $count could not be read (its row says why)" ] ||
    fail "--summary ($form): standard error: $(cat "$work/$form.err")"
done

# The JSON: the folders' profiles in name order; each machine
# the profile's own --json and its file; the error as the replay alone says it; the totals.
jq -e . "$work/json.out" >/dev/null || fail "--summary --json does not parse"
[ "$(jq -r '.machines[].file' "$work/json.out")" = "$(printf '%s\n' "${profiles[@]}" | grep -vxF "$bad")" ] ||
  fail "--summary --json: not the folders' profiles in name order: $(jq -r '.machines[].file' "$work/json.out")"
[ "$(jq -c '.errors' "$work/json.out")" = "$(jq -cn --arg f "$bad" --arg m "$message" '[{file: $f, message: $m}]')" ] ||
  fail "--summary --json: errors $(jq -c '.errors' "$work/json.out"), the replay says '$message'"
index=0
for profile in "${profiles[@]}"; do
  [ "$profile" != "$bad" ] || continue
  "$replay" --json "$profile" | jq -S . >"$work/one.json"
  jq -S ".machines[$index] | del(.sha256, .serverCpus, .shortfall, .overcount, .firmwareSockets, .countedInTotals, .repeatedHost)" "$work/json.out" >"$work/in-summary.json"
  cmp -s "$work/one.json" "$work/in-summary.json" ||
    fail "$profile: its object in the summary is not its --json: $(diff "$work/one.json" "$work/in-summary.json")"
  index=$((index + 1))
done
# The host recorded twice: both rows flagged, the December recording counted.
[ "$(jq -c '[.machines[] | select(.repeatedHost) | [(.file | split("/") | last), .countedInTotals]]' "$work/json.out")" = \
  '[["app-01-december.profile",true],["app-01-november.profile",false]]' ] ||
  fail "the repeated host: $(jq -c '[.machines[] | select(.repeatedHost)]' "$work/json.out")"
jq -e '[.machines[] | select(.countedInTotals)] as $counted
       | (.totals | {machines, serverCpus, machinePackages, machinesNotKnown, shortfall, overcount,
                     unchecked})
         == {machines: ($counted | length),
             serverCpus: ([$counted[] | .physicalPackages] | add),
             machinePackages: null,
             machinesNotKnown: ([$counted[] | select(.machine == null)] | length),
             shortfall: 0, overcount: 0,
             unchecked: ([$counted[] | select(.checked | not)] | length)}
       and .totals.machinesNotKnown == .totals.machines
       and .totals.physical.machines + .totals.virtual.machines + .totals.hypervisorRoot.machines
           == .totals.machines
       and .totals.physical.serverCpus + .totals.virtual.serverCpus
           + .totals.hypervisorRoot.serverCpus == .totals.serverCpus
       and .totals.machines == ($count - 2)' --argjson count "$count" "$work/json.out" >/dev/null ||
  fail "--summary --json totals: $(jq -c .totals "$work/json.out")"
machines_counted=$(jq .totals.machines "$work/json.out")
server_cpus=$(jq .totals.serverCpus "$work/json.out")

# The table: a row per profile in the same order between its rules, the spoilt one with the
# message, the repeated host marked in its rows and the left-out recording's count in
# parentheses; the totals row and the lines in words with the JSON's numbers.
tr -d '\r' <"$work/table.out" >"$work/table"
grep -q $'\r' "$work/table.out" && [ "$(uname -s)" = Linux ] && fail "the table has CR line ends"
table_rows "$work/table" >"$work/rows"
[ "$(wc -l <"$work/rows")" -eq "$count" ] || fail "the table has $(wc -l <"$work/rows") rows for $count profiles"
grep -qxF "$bad line ${message#"$bad":}" "$work/rows" || fail "the spoilt profile's row: $(grep -F "$bad" "$work/rows")"
[ "$(grep -c '^SV-APP-01 \*\|^sv-app-01 \*' "$work/rows")" -eq 2 ] || fail "the repeated host is not marked in both rows"
grep -E '^sv-app-01 \*' "$work/rows" | grep -qE ' \(1\) ' || fail "the left-out recording's count is not in parentheses"
# Within the width, for a terminal of 80 columns or a file.
# Within the width, for a terminal of 80 columns or a file; a name wider than that (a file's full
# name, wherever the checkout is) stands alone on its line, as the table promises.
printf '%s\n' "${profiles[@]}" >"$work/profile-names"
awk 'length > 80' "$work/table" | grep -vxF -f "$work/profile-names" | grep . && fail "the table passes 80 columns"
grep -qE "^$machines_counted machines +$server_cpus +- +- +[0-9]+ no\$" "$work/table" ||
  fail "the totals row: $(awk '/^-/ { rules++; next } rules == 2' "$work/table" | head -n 1)"
tr '\n' ' ' <"$work/table" | grep -qF "$machines_counted machines: the Quorvantel Server will count $server_cpus CPUs; no whole machine is known." ||
  fail "the totals in words"
grep -q '^\* SV-APP-01: recorded 2 times (the same host name), counted once, from the later' "$work/table" ||
  fail "no line for the repeated host"
grep -qx "1 profile of $count could not be read: its row says why." "$work/table" || fail "no line for the spoilt profile"
grep -q '[^ -~]' "$work/table" && fail "the table is not plain ASCII"

# The CSV (RFC 4180: CR LF after every line, quoted fields): the JSON's rows and totals.
python3 - "$work/csv.out" "$work/json.out" "$bad" "$message" <<'PYTHON' || fail "--summary --csv"
import csv, io, json, sys
data = open(sys.argv[1], "rb").read().decode("ascii")
summary = json.load(open(sys.argv[2]))
assert data.count("\n") == data.count("\r\n") and data.endswith("\r\n"), "not CR LF line ends"
rows = list(csv.DictReader(io.StringIO(data, newline="")))
machines = summary["machines"]
assert len(rows) == len(machines) + 1, "%d rows" % len(rows)
read = [r for r in rows if r["error"] == ""]
for row, machine in zip(read, machines):
    for column, key in (("file", "file"), ("logicalCpus", "logicalCpus"), ("cores", "cores"),
                        ("physicalPackages", "physicalPackages"), ("serverCpus", "physicalPackages"),
                        ("configuration", "configurationName"), ("method", "method")):
        # A recording left out of the totals has no count for a spreadsheet's SUM to add.
        counted = machine["countedInTotals"] or column not in (
            "logicalCpus", "cores", "physicalPackages", "serverCpus")
        assert row[column] == (str(machine[key]) if counted else ""), (column, row, machine)
    assert row["host"] == (machine["host"] or ""), row
    assert row["machines"] == ("1" if machine["countedInTotals"] else "0"), row
spoilt = [r for r in rows if r["error"] != ""]
assert [(r["file"], r["error"], r["machines"]) for r in spoilt] == [(sys.argv[3], sys.argv[4], "0")], spoilt
# No totals row: the SUM over a count column is the total.
def total(column):
    return sum(int(r[column]) for r in rows if r[column] != "")
assert total("serverCpus") == summary["totals"]["serverCpus"]
assert total("machines") == summary["totals"]["machines"]
assert total("machineKnown") == summary["totals"]["machines"] - summary["totals"]["machinesNotKnown"]
markup = [r for r in read if r["host"].startswith("<i>")]
assert markup and markup[0]["host"] == "<i>db&amp;\"02\"</i><script>document.title='x'</script>", markup
PYTHON

# --- Standard input once, among files; a profile read whole from a pipe.
summary stdin 0 --json "$fixtures/app-01-november.profile" - <"$fixtures/app-01-december.profile"
[ "$(jq -c '[.machines[] | [.file, .host, .countedInTotals]]' "$work/stdin.out")" = \
  "[[\"$fixtures/app-01-november.profile\",\"sv-app-01\",false],[\"<stdin>\",\"SV-APP-01\",true]]" ] ||
  fail "--summary with '-': $(jq -c .machines "$work/stdin.out")"
[ ! -s "$work/stdin.err" ] || fail "--summary with '-': standard error: $(cat "$work/stdin.err")"

# --- Folders: only the *.profile files, in name order, no subfolder; a folder without one and a
# missing file are rows of their own, and the rest is still summarised.
mkdir -p "$work/share/sub" "$work/empty"
cp "$fixtures/app-01-december.profile" "$work/share/b.profile"
cp "$fixtures/markup-host.profile" "$work/share/a.profile"
cp "$fixtures/app-01-november.profile" "$work/share/sub/c.profile"
cp "$fixtures/app-01-november.profile" "$work/share/notes.txt"
summary folder 2 --json "$work/share/" "$work/empty" "$work/missing.profile"
[ "$(jq -r '.machines[].file' "$work/folder.out")" = "$work/share/a.profile"$'\n'"$work/share/b.profile" ] ||
  fail "a folder's profiles: $(jq -r '.machines[].file' "$work/folder.out")"
[ "$(jq -r '.errors[] | "\(.file): \(.message)"' "$work/folder.out")" = \
  "$work/empty: no .profile file in folder '$work/empty'"$'\n'"$work/missing.profile: cannot open '$work/missing.profile': No such file or directory" ] ||
  fail "the folder without a profile, the missing file: $(jq -c .errors "$work/folder.out")"

# --- Names as text: a file whose name holds an escape sequence, one with a line feed in its name,
# and a UTF-8 one reach the terminal as text, each row whole.
mkdir -p "$work/names"
grep -v '^host ' "$fixtures/app-01-november.profile" >"$work/names/"$'\e[2J'"esc.profile"
cp "$work/names/"$'\e[2J'"esc.profile" "$work/names/"$'line\nfeed'".profile"
cp "$work/names/"$'\e[2J'"esc.profile" "$work/names/k"$'\xc3\xbc'"hl.profile"
# Wide enough for each name to stand in its column.
COLUMNS=200 summary names 0 "$work/names"
grep -q $'\e' "$work/names.out" && fail "an escape sequence reached the terminal"
grep -qF '\x1b[2Jesc.profile' "$work/names.out" || fail "the escape's name: $(cat -v "$work/names.out")"
grep -qF 'line\x0afeed.profile' "$work/names.out" || fail "the line feed's name: $(cat -v "$work/names.out")"
[ "$(table_rows "$work/names.out" | wc -l)" -eq 3 ] || fail "a name split its row"
python3 - "$work/names.out" <<'PYTHON' || fail "the columns are not aligned by characters: $(cat -v "$work/names.out")"
import sys
lines = open(sys.argv[1], encoding="utf-8").read().split("\n")
rows = [line for line in lines[3:9] if not line.startswith(" ")]
assert len(rows) == 3 and len({len(row) for row in rows}) == 1, rows
PYTHON

# --- The whole machine: its columns and "differs" lines are the comparison of --json and
# --explain. The 384 processors of 2 EPYC 9654: the server counts 1 CPU, the machine has 2.
summary whole 0 "$whole"
summary whole-json 0 --json "$whole"
tr -d '\r' <"$work/whole.out" >"$work/whole"
zen4=$whole/AMD-19h-Zen4-2xEpyc-9654.profile
table_rows "$work/whole" >"$work/whole-rows"
grep -qxF "$zen4 32 32 1 2 192 384 count - no no no date; multi-core, no SMT; processor not named" "$work/whole-rows" ||
  fail "the Zen 4 row: $(grep -F "$zen4" "$work/whole-rows")"
tr '\n' ' ' <"$work/whole" | tr -s ' ' | grep -qF -- "- $zen4 differs from its whole machine in logical processors 32 (machine 384), cores 32 (machine 192), packages 1 (machine 2) and SMT off (machine on): only 32 of 384 logical processors seen" ||
  fail "no line for the Zen 4 machine"
differing=$(jq '[.machines[] | select(.differences != [])] | length' "$work/whole-json.out")
[ "$(grep -c '^- ' "$work/whole")" -eq "$differing" ] ||
  fail "$(grep -c '^- ' "$work/whole") lines differ in the table, $differing machines in the JSON"
[ "$(grep -cE '^[^ ]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ (count|other) ' "$work/whole-rows")" -eq "$differing" ] ||
  fail "the table's 'same' column is not the JSON's differences"
# "count" where the server's count differs from the whole machine's packages, "other" where the
# cores or SMT alone do; the shortfall is the verdict's.
counting=$(jq '[.machines[] | select(.verdict.count != "right" and .verdict.count != "unknown")] | length' "$work/whole-json.out")
[ "$(grep -cE '^[^ ]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ [0-9]+ count ' "$work/whole-rows")" -eq "$counting" ] ||
  fail "the table's 'count' rows are not the JSON's verdicts"
jq -e '.totals.shortfall == ([.machines[] | select(.verdict.count == "low") | .verdict.by] | add)
       and .totals.shortfall == .totals.machinePackages - .totals.serverCpus + .totals.overcount' \
  "$work/whole-json.out" >/dev/null || fail "the shortfall: $(jq -c .totals "$work/whole-json.out")"
jq -e '.totals.machinePackages == ([.machines[].machine.physicalPackages] | add)
       and .totals.machinePackages > .totals.serverCpus' "$work/whole-json.out" >/dev/null ||
  fail "the whole machines' packages: $(jq -c .totals "$work/whole-json.out")"
# One vocabulary: SMT's difference in booleans, as under machine; each machine's server count and
# shortfall; a single --json names its file, standard input as <stdin>.
jq -e --arg zen4 "$zen4" '.machines[] | select(.file == $zen4)
       | (.differences[] | select(.field == "smt")) == {field: "smt", report: false, machine: true,
                                                        reasons: ["beyondView", "threadsAsCores"]}
         and .serverCpus == 1 and .shortfall == 1 and .overcount == 0' "$work/whole-json.out" >/dev/null ||
  fail "the Zen 4 machine's JSON: $(jq -c --arg zen4 "$zen4" '.machines[] | select(.file == $zen4) | .differences' "$work/whole-json.out")"
[ "$("$replay" --json - <"$zen4" | jq -r .file)" = "<stdin>" ] || fail "--json of standard input does not name it"
summary mixed 0 --csv "$zen4" "$machines/Intel-Nehalem-2xXeon-X5550.profile"
# The SUMs of serverCpus, machineKnown, machinePackages and shortfall (no field of these rows
# holds a comma).
sums=$(awk -F, 'NR > 1 { s += $10; k += $11; p += $14; f += $17 } END { print s, k, p, f }' "$work/mixed.out")
[ "$sums" = "3 1 2 1" ] ||
  fail "a machine without its whole machine: the known machine's packages, 1 known, 1 missed: $sums"

# --- The page: each shape drawn once. Two machines of one shape (sv-app-01 in December, and
# sv-app-02 recorded from the same machine, in a file whose name is markup) share one drawing, in
# the first one's section; sv-app-01 in November, of another shape, gets its own; the whole
# machine's words stand before the drawing. Its head names the date (SOURCE_DATE_EPOCH's, so
# that two runs are the same bytes), the version and the operands as given, as text.
mkdir -p "$work/page"
evil=$work/page/'<b>&"x".profile'
sed 's/^host .*/host sv-app-02/' "$fixtures/app-01-december.profile" >"$evil"
operands=("$fixtures/app-01-december.profile" "$evil" "$fixtures/app-01-november.profile" "$zen4")
SOURCE_DATE_EPOCH=1797238800 summary page 0 --html "${operands[@]}"
SOURCE_DATE_EPOCH=1797238800 summary page-again 0 --html "${operands[@]}"
cmp -s "$work/page.out" "$work/page-again.out" || fail "--html: two runs with SOURCE_DATE_EPOCH differ"
python3 - "$work/page.out" "$("$replay" --version)" "${operands[@]}" <<'PYTHON' || fail "--summary --html: $(head -c 3000 "$work/page.out")"
import html, html.parser, sys
text, version, operands = open(sys.argv[1], encoding="utf-8").read(), sys.argv[2], sys.argv[3:]

class Page(html.parser.HTMLParser):
    """Each machine's section: its name, and in order what it holds (difference, link, figure)."""
    def __init__(self):
        super().__init__()
        self.sections, self.section, self.name, self.generator = [], None, False, None
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "meta" and a.get("name") == "generator":
            self.generator = a["content"]
        if tag == "section":
            self.section = {"id": a["id"], "name": "", "parts": []}
            self.sections.append(self.section)
        elif self.section is not None:
            if tag == "h2":
                self.name = True
            elif tag == "div" and a.get("class") == "difference":
                self.section["parts"].append("difference")
            elif tag == "a":
                self.section["parts"].append("link " + a["href"])
            elif tag == "figure":
                self.section["parts"].append("figure #" + a["id"])
            elif tag == "svg":
                self.section["parts"].append("svg")
    def handle_endtag(self, tag):
        self.name = self.name and tag != "h2"
        if tag == "section":
            self.section = None
    def handle_data(self, data):
        if self.name:
            self.section["name"] += data

page = Page()
page.feed(text)
assert page.generator == version, page.generator
made = ('<p class="made">Made by %s at <time datetime="2026-12-14T09:00:00Z">2026-12-14T09:00:00Z'
        '</time> from ' % version)
listed = ", ".join("<code>%s</code>" % html.escape(o, quote=True).replace("&#x27;", "&apos;")
                   for o in operands[:-1]) + " and <code>%s</code>." % operands[-1]
assert made + listed in text, "the head: %s" % text[text.find('<p class="made">'):][:600]
assert "<b>" not in text and text.count("&lt;b&gt;&amp;&quot;x&quot;.profile") >= 3, "the evil name"
parts = {s["name"]: s["parts"] for s in page.sections}
assert parts["SV-APP-01"] == ["difference", "link #shape-1", "figure #shape-1", "svg"], parts
assert parts["sv-app-02"] == ["difference", "link #shape-1"], parts
assert parts["sv-app-01"] == ["difference", "link #shape-2", "figure #shape-2", "svg"], parts
assert parts[operands[-1]] == ["difference", "link #shape-3", "figure #shape-3", "svg"], parts
assert text.count("<svg") == 3, text.count("<svg")
PYTHON
grep -qF 'The server&apos;s count differs from the whole machine (384 logical processors in 192 cores and 2 packages, with SMT in use)' "$work/page.out" ||
  fail "--html: the Zen 4 machine's difference in words"
# A date that is not one is refused before anything is written; without one, the page says now.
SOURCE_DATE_EPOCH=yesterday summary page-bad 2 --html "$fixtures/app-01-december.profile"
[ ! -s "$work/page-bad.out" ] &&
  [ "$(cat "$work/page-bad.err")" = "qcpu-replay: SOURCE_DATE_EPOCH is 'yesterday', not a number of seconds since 1970 (up to the year 9999)" ] ||
  fail "a SOURCE_DATE_EPOCH that is no number: $(cat "$work/page-bad.err")"
# (time(), a coarse clock, may stand up to a tick behind date's: a second's leeway.)
before=$(($(date -u +%s) - 1))
(unset SOURCE_DATE_EPOCH; summary page-now 0 --html "$fixtures/app-01-december.profile")
after=$(date -u +%s)
made=$(sed -n 's/.*<time datetime="\([0-9T:-]*Z\)">.*/\1/p' "$work/page-now.out")
[ -n "$made" ] && [ "$(date -u -d "$made" +%s)" -ge "$before" ] && [ "$(date -u -d "$made" +%s)" -le "$after" ] ||
  fail "--html without SOURCE_DATE_EPOCH: made '$made', not between $before and $after"

echo "summary: $count profiles in three forms, standard input, folders, $differing of $(jq '.totals.machines' "$work/whole-json.out") whole machines differing, the page with 3 shapes for 4 machines"
