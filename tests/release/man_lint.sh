#!/usr/bin/env bash
# The manual pages pass mandoc's lint without a message, style included; their references to
# each other resolve, since they are linted in the folder that holds them all. Then each page
# is read as a user sees it, rendered by man (groff, as man-db shows it) and by mandoc: neither
# complains, the header reads "General Commands Manual" and no "BSD" appears, the quotes pair
# up (‘...’ and “...”, none opened twice or left open) and no macro name shows in the text.
#   man_lint.sh MAN-DIR
set -euo pipefail
for tool in mandoc:mandoc man:man-db; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "SKIPPED: ${tool%%:*} is not installed (Debian package ${tool##*:}): the pages are not checked"
    exit 77
  fi
done
cd "$1"
pages=(*.1)
if ! messages=$(mandoc -T lint -W all "${pages[@]}" 2>&1) || [ -n "$messages" ]; then
  echo "$messages"
  echo "FAIL: mandoc -T lint"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The quotes of a UTF-8 rendering, in UTF-8.
lsq=$'\xe2\x80\x98' rsq=$'\xe2\x80\x99' ldq=$'\xe2\x80\x9c' rdq=$'\xe2\x80\x9d'

# check PAGE RENDERER TEXT ERRORS: one rendering of one page.
check() {
  local page=$1 how=$2 text=$3 title
  title=$(basename "$page" .1 | tr '[:lower:]' '[:upper:]')
  [ ! -s "$4" ] || fail "$page, $how: $(head -n 3 "$4")"
  head -n 1 "$text" | grep -qE "^$title\(1\) +General Commands Manual +$title\(1\)\$" ||
    fail "$page, $how: header is '$(head -n 1 "$text")'"
  if grep -nw BSD "$text" >"$work/found"; then fail "$page, $how: BSD: $(head -n 2 "$work/found")"; fi
  # Each kind of quote alternates, opening first, and ends closed.
  if ! grep -noE "$lsq|$rsq|$ldq|$rdq" "$text" |
    awk -F: -v lsq="$lsq" -v rsq="$rsq" -v ldq="$ldq" '
    { kind = ($2 == lsq || $2 == rsq) ? "single" : "double"; opens = ($2 == lsq || $2 == ldq)
      if (opens == open[kind]) { print "line " $1 ": " $2 " where a " kind " quote is " (opens ? "open" : "not open"); bad = 1; exit 1 }
      open[kind] = opens; at[kind] = $1 }
    END { if (!bad) for (k in open) if (open[k]) { print "line " at[k] ": a " k " quote is not closed"; exit 1 } }' \
    >"$work/quotes"; then
    fail "$page, $how: $(cat "$work/quotes")"
  fi
  if grep -nwE 'Ns|Ql|Pq|Qq|Dq|Sq|Li|Fl|Ar|Xr|Nm|Op|Pa|Cm|Ic|Ev|Sx|Sy|Bd|Bl|El|Pc|Po|Oo|Oc|Qo|Qc|Dv|Va' \
    "$text" >"$work/found"; then
    fail "$page, $how: a macro name in the text: $(head -n 2 "$work/found")"
  fi
}

for page in "${pages[@]}"; do
  MANWIDTH=80 LC_ALL=C.UTF-8 MANPAGER=cat man -l "$page" >"$work/groff" 2>"$work/groff.err" ||
    fail "$page: man -l, status $?"
  check "$page" "man -l" "$work/groff" "$work/groff.err"
  mandoc -T utf8 -O width=80 "$page" 2>"$work/mandoc.err" | sed 's/.\x08//g' >"$work/mandoc" ||
    fail "$page: mandoc -T utf8, status $?"
  check "$page" "mandoc -T utf8" "$work/mandoc" "$work/mandoc.err"
done
if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "${pages[*]}: mandoc -T lint clean; rendered by man -l and mandoc, headed and quoted right"
