#!/usr/bin/env bash
# qcpu-replay --summary --csv as a spreadsheet reads it: LibreOffice Calc, headless, opens the CSV
# (comma, double quote, UTF-8, as a user picks in its import dialog) and saves it as a workbook,
# whose cells are then read back. Every row of the CSV is a row of the sheet and every field a
# cell of the same text; each count is a number, not text; a SUM over a count column is the
# total; and no cell is a formula, whatever a host name holds (=, +, -, @, a comma, a quote,
# markup). Skipped, with the reason, where
# LibreOffice (Debian package libreoffice-calc-nogui, which make deps does not install: it is
# large) or python3 is missing.
#   summary_spreadsheet.sh QCPU-REPLAY PROFILE FIXTURES-FOLDER
#     (PROFILE: one without a host statement, a whole machine's, for the counts' cells)
set -euo pipefail
replay=$1 profile=$2 fixtures=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in soffice python3; do
  command -v "$tool" >/dev/null || {
    echo "SKIPPED: no $tool on this machine (package libreoffice-calc-nogui): the CSV is not opened in a spreadsheet"
    exit 77
  }
done

mkdir "$work/share"
n=0
for host in '=1+2' '@SUM(1;2)' '-3+3' '+cmd|x' 'a,b"c"' 'sv-01'; do
  n=$((n + 1))
  { printf 'host %s\n' "$host"; cat "$profile"; } >"$work/share/$n.profile"
done
cp "$fixtures/markup-host.profile" "$fixtures/bad-cpu.profile" "$work/share/"
status=0
"$replay" --summary --csv "$work/share" >"$work/summary.csv" 2>/dev/null || status=$?
[ "$status" -eq 2 ] || fail "--summary --csv: exit status $status, not 2 (one profile is spoilt)"
"$replay" --summary --json "$work/share" >"$work/summary.json" 2>/dev/null || true

# A profile folder of its own: LibreOffice writes its settings there, not in the user's home.
timeout 300 soffice -env:UserInstallation="file://$work/office" --headless \
  --infilter="CSV:44,34,76,1" --convert-to xlsx --outdir "$work" "$work/summary.csv" \
  >"$work/office.log" 2>&1 || fail "LibreOffice: $(tail -n 3 "$work/office.log")"
[ -s "$work/summary.xlsx" ] || fail "LibreOffice wrote no workbook: $(tail -n 3 "$work/office.log")"

python3 - "$work/summary.csv" "$work/summary.xlsx" "$work/summary.json" <<'PYTHON' || fail "the workbook is not the CSV"
import csv, json, re, sys, zipfile
import xml.etree.ElementTree as ET

rows = list(csv.reader(open(sys.argv[1], encoding="utf-8", newline="")))
book = zipfile.ZipFile(sys.argv[2])
m = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
strings = ["".join(t.text or "" for t in si.iter(m + "t"))
           for si in ET.fromstring(book.read("xl/sharedStrings.xml")).findall(m + "si")]
sheet = ET.fromstring(book.read("xl/worksheets/sheet1.xml"))


def column(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    place = 0
    for letter in letters:
        place = place * 26 + ord(letter) - 64
    return place - 1


cells = {}
for row in sheet.iter(m + "row"):
    for cell in row.findall(m + "c"):
        assert cell.find(m + "f") is None, "a formula in " + cell.get("r")
        value = cell.find(m + "v")
        if value is None:
            continue
        kind = cell.get("t", "n")
        text = strings[int(value.text)] if kind == "s" else value.text
        cells[(int(row.get("r")) - 1, column(cell.get("r")))] = (kind, text)

header = rows[0]
numbers = {"logicalCpus", "cores", "physicalPackages", "serverCpus", "machineKnown",
           "machineLogicalCpus", "machineCores", "machinePackages", "shortfall", "overcount",
           "machines"}
assert max(r for r, _ in cells) == len(rows) - 1, "rows: %d in the sheet, %d in the CSV" % (
    max(r for r, _ in cells) + 1, len(rows))
for r, row in enumerate(rows):
    for c, field in enumerate(row):
        got = cells.get((r, c))
        where = "row %d, %s" % (r + 1, header[c] if c < len(header) else c)
        if field == "":
            assert got is None, "%s: %r for an empty field" % (where, got)
        elif r > 0 and header[c] in numbers:
            assert got == ("n", field), "%s: %r for the count %r" % (where, got, field)
        elif r > 0 and header[c] in ("machineAgrees", "repeatedHost", "virtualMachine", "checked"):
            # true and false, which a spreadsheet reads as its own booleans
            assert got is not None and got[1].lower() in ("true", "false", "1", "0"), where
        else:
            assert got == ("s", field), "%s: %r for %r" % (where, got, field)
hosts = [row[header.index("host")] for row in rows[1:]]
for host in ("'=1+2", "'@SUM(1;2)", "'-3+3", "'+cmd|x", 'a,b"c"', "sv-01"):
    assert host in hosts, host
# A SUM over a count column, as the spreadsheet adds its numbers, is the total: no totals row
# is added twice, and no recording left out of the totals adds its count.
totals = json.load(open(sys.argv[3]))["totals"]
for column, key in (("serverCpus", "serverCpus"), ("machines", "machines")):
    place = header.index(column)
    added = sum(float(text) for (r, c), (kind, text) in cells.items()
                if r > 0 and c == place and kind == "n")
    assert added == totals[key], "SUM(%s) is %s, the total %s" % (column, added, totals[key])
print("%d rows of %d fields read as the CSV has them" % (len(rows), len(header)))
PYTHON
