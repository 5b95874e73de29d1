#!/usr/bin/env bash
# qcpu-replay --summary --html in a real browser: headless Chromium renders the page (a PNG
# that is not blank) and gives back its document as it built it. In that document the head says
# when the page was made, by which version, from which operands; every machine of the table has
# its section (the one its name links to), whose words on the whole machine come before its
# link to its shape's drawing, one SVG drawn once in the first section of that shape: the first
# profile given again under another host shares its drawing. The numbers of each row and of the
# totals are those of --summary --csv, the spoilt profile's row holds its message, and a host
# name that is markup stays text: no element and no script come of it, and the page loads
# nothing. Skipped, with the reason, where Chromium or python3 is missing or Chromium cannot
# start here.
#   summary_browser.sh QCPU-REPLAY PROFILE PROFILE-OR-FOLDER...
set -euo pipefail
replay=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"

chromium_require "the page is not rendered"

printf '%s\n' '<!DOCTYPE html><html><body><p>probe</p></body></html>' >"$work/probe.html"
if ! chromium --dump-dom "file://$work/probe.html" >"$work/probe.dom" 2>"$work/browser.log" ||
  ! grep -q '<p>probe</p>' "$work/probe.dom"; then
  echo "SKIPPED: Chromium cannot start here: $(grep -v '^$' "$work/browser.log" | tail -n 1)"
  exit 77
fi

# The first profile again, as another host of the same shape.
{
  echo "host sv-twin"
  grep -v '^host ' "$1"
} >"$work/twin.profile"
set -- "$@" "$work/twin.profile"
status=0
"$replay" --summary --html "$@" >"$work/page.html" 2>/dev/null || status=$?
[ "$status" -le 2 ] || fail "qcpu-replay --summary --html: exit status $status"
"$replay" --summary --csv "$@" >"$work/table.csv" 2>/dev/null || true
version=$("$replay" --version)
grep -qi '<script\b' <(sed 's/&lt;script/escaped/g' "$work/page.html") &&
  fail "the page holds a script element"
chromium --dump-dom "file://$work/page.html" >"$work/page.dom" 2>"$work/browser.log" ||
  fail "Chromium's status $?: $(tail -n 3 "$work/browser.log")"
chromium --screenshot="$work/page.png" --window-size=1280,1024 "file://$work/page.html" \
  >>"$work/browser.log" 2>&1 || fail "Chromium's screenshot: $(tail -n 3 "$work/browser.log")"
grep -qi 'Refused to\|Content.Security.Policy' "$work/browser.log" &&
  fail "the page asked for what its policy refuses: $(grep -i 'Refused to' "$work/browser.log" | head -n 1)"

python3 - "$work/page.dom" "$work/table.csv" "$work/page.png" "$version" "$@" <<'PYTHON'
import csv, html.parser, struct, sys, zlib

class Page(html.parser.HTMLParser):
    """The rows of the table (their cells by data-column), the head's line, the sections with
    what each holds in order, and the drawings."""
    def __init__(self):
        super().__init__()
        self.rows, self.totals, self.sections, self.elements = [], None, {}, []
        self.row = self.cell = self.section = self.figure = None
        self.title, self.in_title = "", False
        self.made, self.in_made, self.in_code, self.operands, self.generator = "", False, False, [], None
        self.drawings = {}  # each figure's id: the SVG elements in it
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.elements.append(tag)
        if tag == "title":
            self.in_title = True
        if tag == "meta" and a.get("name") == "generator":
            self.generator = a.get("content")
        if tag == "p" and a.get("class") == "made":
            self.in_made = True
        if tag == "code" and self.in_made:
            self.in_code = True
            self.operands.append("")
        if tag == "tr" and a.get("class") in ("machine", "unread", "totals"):
            self.row = {"class": a["class"], "file": a.get("data-file"), "cells": {}, "href": None}
        if tag == "td" and self.row is not None and "data-column" in a:
            self.cell = a["data-column"]
            self.row["cells"][self.cell] = ""
        if tag == "a" and self.row is not None:
            self.row["href"] = a.get("href")
        if tag == "section" and a.get("class") == "machine":
            self.section = a["id"]
            self.sections[self.section] = []
        if self.section is not None:
            if tag == "div" and a.get("class") == "difference":
                self.sections[self.section].append("difference")
            if tag == "p" and a.get("class") == "problem":
                self.sections[self.section].append("problem")
            if tag == "a" and a.get("href", "").startswith("#shape-"):
                self.sections[self.section].append(a["href"])
            if tag == "figure" and a.get("class") == "shape":
                self.figure = a["id"]
                self.drawings[self.figure] = 0
                self.sections[self.section].append("figure")
        if tag == "svg":
            if self.figure is None:
                self.drawings.setdefault(None, 0)
                self.drawings[None] += 1
            else:
                self.drawings[self.figure] += 1
    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = False
        if tag == "p":
            self.in_made = False
        if tag == "code":
            self.in_code = False
        if tag == "figure":
            self.figure = None
        if tag == "td":
            self.cell = None
        if tag == "tr" and self.row is not None:
            if self.row["class"] == "totals":
                self.totals = self.row
            else:
                self.rows.append(self.row)
            self.row = None
        if tag == "section":
            self.section = None
    def handle_data(self, data):
        if self.in_title:
            self.title += data
        if self.in_made:
            self.made += data
            if self.in_code:
                self.operands[-1] += data
        if self.row is not None and self.cell is not None:
            self.row["cells"][self.cell] += data

page = Page()
page.feed(open(sys.argv[1], encoding="utf-8").read())
table = list(csv.DictReader(open(sys.argv[2], newline="", encoding="ascii")))
# No totals row: the totals are the SUMs of the count columns.
def total_of(column):
    return str(sum(int(line[column]) for line in table if line[column] != ""))
total = {column: total_of(column) for column in ("machines", "serverCpus", "machinePackages",
                                                 "machineKnown")}

def check(ok, what):
    if not ok:
        print("FAIL: " + what)
        sys.exit(1)

version, operands = sys.argv[4], sys.argv[5:]
check(page.title.startswith("qcpu-replay --summary: "), "the page's title: %r" % page.title)
check(page.generator == version and page.made.startswith("Made by %s at " % version) and
      page.operands == operands, "the head: %r, %r, %r" % (page.generator, page.made, page.operands))
check("script" not in page.elements and "i" not in page.elements and "img" not in page.elements,
      "an element came of a profile's text: %s" % sorted(set(page.elements)))
check(len(page.rows) == len(table), "%d rows on the page, %d in the CSV" % (len(page.rows), len(table)))
pictures = 0
for row, line in zip(page.rows, table):
    check(row["file"] == line["file"], "row of %s beside %s" % (row["file"], line["file"]))
    cells = row["cells"]
    if line["error"]:
        # Beside the name, the message does not name the file again.
        beside = line["error"].replace(" '%s'" % line["file"], "").replace(line["file"] + ":", "line ", 1)
        check(row["class"] == "unread" and cells.get("error") == beside,
              "%s: the message %r, not %r" % (line["file"], cells.get("error"), beside))
        continue
    name = line["host"] or line["file"]
    check(cells["name"].rstrip(" *") == name, "%s: named %r" % (line["file"], cells["name"]))
    # A recording left out of the totals: its counts in the page's cells, none in the CSV's.
    counted = line["machines"] == "1"
    for column in ("logicalCpus", "cores", "physicalPackages", "machinePackages", "machineCores",
                   "machineLogicalCpus"):
        check(not counted or cells[column] == (line[column] or "-"),
              "%s: %s %r on the page, %r in the CSV" % (line["file"], column, cells[column], line[column]))
    check(counted == (not cells["serverCpus"].startswith("(")),
          "%s: serverCpus %r" % (line["file"], cells["serverCpus"]))
    check(not counted or cells["serverCpus"] == line["serverCpus"],
          "%s: serverCpus %r" % (line["file"], cells["serverCpus"]))
    check(cells["checked"] in ("yes", "no"), "%s: checked %r" % (line["file"], cells["checked"]))
    target = row["href"][1:]
    parts = page.sections.get(target)
    # Its words on the whole machine, then a link to its drawing, which is drawn here where it is
    # the first of its shape.
    check(parts is not None and len(parts) in (2, 3) and parts[0] == "difference" and
          parts[1].startswith("#shape-") and parts[2:] in ([], ["figure"]),
          "%s: its section at #%s holds %s" % (line["file"], target, parts))
    check(page.drawings.get(parts[1][1:]) == 1, "%s: no drawing at %s" % (line["file"], parts[1]))
    pictures += 1
check(len(page.sections) == pictures, "%d sections for %d machines" % (len(page.sections), pictures))
check(None not in page.drawings, "an SVG outside a drawing's figure")
links = [parts[1] for parts in page.sections.values()]
shared = page.sections[page.rows[0]["href"][1:]][1]
check(page.sections[page.rows[-1]["href"][1:]] == ["difference", shared],
      "the twin of the first machine does not share its drawing %s: %s" %
      (shared, page.sections[page.rows[-1]["href"][1:]]))
check(len(page.drawings) == len(set(links)) < pictures,
      "%d drawings for %d shapes of %d machines" % (len(page.drawings), len(set(links)), pictures))
machines = "%s machine%s" % (total["machines"], "" if total["machines"] == "1" else "s")
check(page.totals["cells"]["machines"] == machines and
      page.totals["cells"]["serverCpus"] == total["serverCpus"] and
      page.totals["cells"]["machinePackages"].rstrip("+") ==
          (total["machinePackages"] if total["machineKnown"] != "0" else "-"),
      "the totals on the page: %s, in the CSV: %s" % (page.totals["cells"], dict(total)))

# The screenshot: a PNG of the window, some of it drawn (the IDAT's size tells a blank page).
data = open(sys.argv[3], "rb").read()
check(data[:8] == b"\x89PNG\r\n\x1a\n", "the screenshot is not a PNG")
width, height = struct.unpack(">II", data[16:24])
at, idat = 8, b""
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + length]
    at += 12 + length
raw = zlib.decompress(idat)
check(raw.count(b"\xff") < len(raw) * 0.97, "the page renders blank")
print("summary page in Chromium: %d rows, %d machines in %d drawings, totals %s machines, %s CPUs, %dx%d"
      % (len(page.rows), pictures, len(page.drawings), total["machines"], total["serverCpus"], width, height))
PYTHON
