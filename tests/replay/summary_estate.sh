#!/usr/bin/env bash
# qcpu-replay --summary over an estate as an audit meets it: one machine under its short and its
# full host name (one firmware UUID), renamed; machines whose firmware gives a placeholder UUID;
# a byte-identical copy under Explorer's copy name; one UUID on two machines of other shapes and
# names; a short and a full name without a UUID; an older profile cut at a third, summarised and
# refused with --require-checked; each row's SHA-256 as sha256sum gives it; and the CSV's SUMs,
# which are the totals. Skipped where jq or python3 is missing.
#   summary_estate.sh QCPU-REPLAY FIXTURES-FOLDER
set -euo pipefail
replay=$1 fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in jq python3; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

# machine FILE HOST DATE UUID [SHAPE]: a profile of the December recording's shape (two packages)
# or, with SHAPE november, of the November one's (one package), its host, date and firmware UUID
# (none where UUID is -).
machine() {
  local file=$1 host=$2 date=$3 uuid=$4 shape=${5:-december}
  {
    printf 'host %s\ndate %s\n' "$host" "$date"
    [ "$uuid" = - ] || printf 'smbios 3.6\nsmbios system %s Maker Product\n' "$uuid"
    grep -v '^#\|^host \|^date ' "$fixtures/app-01-$shape.profile"
  } >"$work/estate/$file"
}
mkdir "$work/estate"
u1=4c4c4544-0042-3510-8052-b4c04f4a4e32
u2=4c4c4544-0042-3510-8052-b4c04f4a4e33
machine lon-short.profile lon-web-07 2026-11-02T08:00:00Z "$u1"
machine lon-full.profile lon-web-07.corp.example.com 2026-12-14T09:30:00Z "$u1"
machine zeros-a.profile sv-zeros-a 2026-12-14T09:30:00Z 00000000-0000-0000-0000-000000000000
machine zeros-b.profile sv-zeros-b 2026-12-14T09:30:00Z 00000000-0000-0000-0000-000000000000
machine board-a.profile sv-board-a 2026-12-14T09:30:00Z 03000200-0400-0500-0006-000700080009
machine board-b.profile sv-board-b 2026-12-14T09:30:00Z 03000200-0400-0500-0006-000700080009
machine clone-a.profile vm-clone-a 2026-12-14T09:30:00Z "$u2"
machine clone-b.profile vm-clone-b 2026-12-14T09:30:00Z "$u2" november
machine db-short.profile db-02 2026-12-14T09:30:00Z -
machine db-full.profile db-02.corp.example.com 2026-12-14T09:30:00Z -
grep -v '^host ' "$fixtures/app-01-december.profile" >"$work/estate/FRAAPP33.profile"
cp "$work/estate/FRAAPP33.profile" "$work/estate/FRAAPP33 (1).profile"

"$replay" --summary --json "$work/estate" >"$work/estate.json"
"$replay" --summary "$work/estate" >"$work/estate.table"
"$replay" --summary --csv "$work/estate" >"$work/estate.csv"
# 12 profiles: lon-web-07 once, the placeholders' four machines, the clones two, db-02 two, the
# copies one: 10 machines.
[ "$(jq .totals.machines "$work/estate.json")" = 10 ] ||
  fail "machines: $(jq -c '[.machines[] | [.file, .countedInTotals]]' "$work/estate.json")"
[ "$(jq -c '[.machines[] | select(.countedInTotals | not) | .file | split("/") | last]' "$work/estate.json")" = \
  '["FRAAPP33 (1).profile","lon-short.profile"]' ] ||
  fail "left out: $(jq -c '[.machines[] | select(.countedInTotals | not) | .file]' "$work/estate.json")"
[ "$(jq -c '[.conflicts[] | [.uuid, (.files | map(split("/") | last))]]' "$work/estate.json")" = \
  "[[\"$u2\",[\"clone-a.profile\",\"clone-b.profile\"]]]" ] || fail "conflicts: $(jq -c .conflicts "$work/estate.json")"
[ "$(jq -c '[.possiblySame[] | .files | map(split("/") | last)]' "$work/estate.json")" = \
  '[["db-short.profile","db-full.profile"]]' ] || fail "possibly one: $(jq -c .possiblySame "$work/estate.json")"
tr '\n' ' ' <"$work/estate.table" | tr -s ' ' >"$work/words"
for said in "lon-web-07.corp.example.com: recorded 2 times (one firmware UUID), counted once" \
  "FRAAPP33.profile: recorded 2 times (identical files)" \
  "Firmware UUID $u2 is given by 2 machines of other shapes and other names" \
  "db-02 ($work/estate/db-short.profile) and db-02.corp.example.com ($work/estate/db-full.profile) may be one machine"; do
  grep -qF "$said" "$work/words" || fail "not said: $said"
done
# Each row's SHA-256 is the file's.
(cd "$work/estate" && sha256sum -- *.profile) | sort >"$work/sums"
jq -r '.machines[] | "\(.sha256)  \(.file | split("/") | last)"' "$work/estate.json" | sort >"$work/json-sums"
cmp -s "$work/sums" "$work/json-sums" || fail "SHA-256: $(diff "$work/sums" "$work/json-sums")"

# The CSV: no totals row; the SUM over each count column is the JSON's total.
python3 - "$work/estate.csv" "$work/estate.json" <<'PYTHON' || fail "the CSV's SUMs"
import csv, json, sys
rows = list(csv.DictReader(open(sys.argv[1], encoding="utf-8", newline="")))
totals = json.load(open(sys.argv[2]))["totals"]
assert len(rows) == 12 and all(r["file"] != "TOTAL" for r in rows), [r["file"] for r in rows]
def total(column):
    return sum(int(r[column]) for r in rows if r[column] != "")
for column, key in (("serverCpus", "serverCpus"), ("machines", "machines"),
                    ("shortfall", "shortfall"), ("overcount", "overcount")):
    assert total(column) == totals[key], (column, total(column), totals[key])
assert all(len(r["sha256"]) == 64 for r in rows)
assert {r["checked"] for r in rows} == {"false"}
PYTHON

# An older profile cut at a line's end, a third of its lines in: it still replays, summarised but
# said to be unchecked; refused, each named, with --require-checked; a profile with its end
# passes.
mkdir "$work/cut"
profile=$fixtures/app-01-december.profile
head -n "$(($(wc -l <"$profile") / 3))" "$profile" | sed 's/^host .*/host sv-cut/' >"$work/cut/cut.profile"
{ echo 'format 2'; grep -v '^#' "$profile"; } >"$work/cut/whole.profile"
echo "end $(grep -vc '^#' "$work/cut/whole.profile")" >>"$work/cut/whole.profile"
status=0
"$replay" --summary --json "$work/cut" >"$work/cut.json" 2>"$work/cut.err" || status=$?
[ "$status" -eq 0 ] || fail "the cut profile: status $status: $(cat "$work/cut.err")"
[ "$(jq -c '[.machines[] | [(.file | split("/") | last), .checked]]' "$work/cut.json")" = \
  '[["cut.profile",false],["whole.profile",true]]' ] || fail "checked: $(jq -c .machines "$work/cut.json")"
[ "$(jq .totals.unchecked "$work/cut.json")" = 1 ] || fail "unchecked: $(jq -c .totals "$work/cut.json")"
"$replay" --summary "$work/cut" | tr '\n' ' ' | tr -s ' ' |
  grep -qF "The totals rest on 1 profile not checked" || fail "the table does not say it rests on an unchecked profile"
status=0
"$replay" --summary --require-checked "$work/cut" >"$work/refused.out" 2>"$work/refused.err" || status=$?
[ "$status" -eq 2 ] || fail "--require-checked: status $status"
[ ! -s "$work/refused.out" ] || fail "--require-checked wrote: $(head -n 3 "$work/refused.out")"
grep -qF "$work/cut/cut.profile: no end statement" "$work/refused.err" || fail "--require-checked: $(cat "$work/refused.err")"
grep -qF "whole.profile" "$work/refused.err" && fail "--require-checked refuses the checked profile"
"$replay" --summary --require-checked --csv "$work/cut/whole.profile" >/dev/null ||
  fail "--require-checked refuses a checked profile"
echo "one machine once, placeholders, copies, conflicts, checked profiles and the CSV's SUMs as expected"
