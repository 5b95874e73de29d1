#!/usr/bin/env bash
# qcpu-replay --summary --html in a real browser: headless Chromium renders the page (a PNG
# that is not blank) and gives back its document as it built it. In that document every machine
# of the table has its picture (an SVG in the section its name links to), the numbers of each
# row and of the totals are those of --summary --csv, the spoilt profile's row holds its
# message, and a host name that is markup stays text: no element and no script come of it, and
# the page loads nothing. Skipped, with the reason, where Chromium or python3 is missing or
# Chromium cannot start here.
#   summary_browser.sh QCPU-REPLAY PROFILE-OR-FOLDER...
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

status=0
"$replay" --summary --html "$@" >"$work/page.html" 2>/dev/null || status=$?
[ "$status" -le 2 ] || fail "qcpu-replay --summary --html: exit status $status"
"$replay" --summary --csv "$@" >"$work/table.csv" 2>/dev/null || true
grep -qi '<script\b' <(sed 's/&lt;script/escaped/g' "$work/page.html") &&
  fail "the page holds a script element"
chromium --dump-dom "file://$work/page.html" >"$work/page.dom" 2>"$work/browser.log" ||
  fail "Chromium's status $?: $(tail -n 3 "$work/browser.log")"
chromium --screenshot="$work/page.png" --window-size=1280,1024 "file://$work/page.html" \
  >>"$work/browser.log" 2>&1 || fail "Chromium's screenshot: $(tail -n 3 "$work/browser.log")"
grep -qi 'Refused to\|Content.Security.Policy' "$work/browser.log" &&
  fail "the page asked for what its policy refuses: $(grep -i 'Refused to' "$work/browser.log" | head -n 1)"

python3 - "$work/page.dom" "$work/table.csv" "$work/page.png" <<'PYTHON'
import csv, html.parser, struct, sys, zlib

class Page(html.parser.HTMLParser):
    """The rows of the table (their cells by data-column), the sections and their pictures."""
    def __init__(self):
        super().__init__()
        self.rows, self.totals, self.sections, self.elements = [], None, {}, []
        self.row = self.cell = self.section = None
        self.title, self.in_title = "", False
    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.elements.append(tag)
        if tag == "title":
            self.in_title = True
        if tag == "tr" and a.get("class") in ("machine", "unread", "totals"):
            self.row = {"class": a["class"], "file": a.get("data-file"), "cells": {}, "href": None}
        if tag == "td" and self.row is not None and "data-column" in a:
            self.cell = a["data-column"]
            self.row["cells"][self.cell] = ""
        if tag == "a" and self.row is not None:
            self.row["href"] = a.get("href")
        if tag == "section" and a.get("class") == "picture":
            self.section = a["id"]
            self.sections[self.section] = 0
        if tag == "svg" and self.section is not None:
            self.sections[self.section] += 1
    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = False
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
        if self.row is not None and self.cell is not None:
            self.row["cells"][self.cell] += data

page = Page()
page.feed(open(sys.argv[1], encoding="utf-8").read())
table = list(csv.DictReader(open(sys.argv[2], newline="", encoding="ascii")))
total, table = table[-1], table[:-1]

def check(ok, what):
    if not ok:
        print("FAIL: " + what)
        sys.exit(1)

check(page.title.startswith("qcpu-replay --summary: "), "the page's title: %r" % page.title)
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
    for column in ("logicalCpus", "cores", "physicalPackages", "machinePackages", "machineCores",
                   "machineLogicalCpus"):
        check(cells[column] == (line[column] or "-"),
              "%s: %s %r on the page, %r in the CSV" % (line["file"], column, cells[column], line[column]))
    server = cells["serverCpus"] if line["machines"] == "1" else cells["serverCpus"].strip("()")
    check(server == line["serverCpus"], "%s: serverCpus %r" % (line["file"], cells["serverCpus"]))
    target = row["href"][1:]
    check(page.sections.get(target) == 1, "%s: no picture at #%s" % (line["file"], target))
    pictures += 1
check(len(page.sections) == pictures, "%d pictures for %d machines" % (len(page.sections), pictures))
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
print("summary page in Chromium: %d rows, %d pictures, totals %s machines, %s CPUs, %dx%d"
      % (len(page.rows), pictures, total["machines"], total["serverCpus"], width, height))
PYTHON
