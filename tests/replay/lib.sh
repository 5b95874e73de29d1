# shellcheck shell=bash
# What the replay scripts share, sourced by them: a profile made to answer as Windows XP, and the
# report read back. They run for every machine, so what can be done in bash starts no process.

# as_windows_xp PROFILE OUT: the profile with its 'windows 6.1' line answering 5.1, so that the
# APIC identifiers count in place of the relationship table; fails when it has no such line.
as_windows_xp() {
  sed 's/^windows 6\.1/windows 5.1/' "$1" >"$2"
  grep -q '^windows 5\.1' "$2"
}

# slurp FILE VARIABLE: the whole file into the variable.
slurp() {
  IFS= read -r -d '' "$2" <"$1" || true
}

# report_counts TEXT VARIABLE: the variable set to a report's logical CPUs, cores and physical
# packages, on one line; empty when the report has no such line.
report_counts() {
  local line re='^Logical CPUs = ([0-9]+), cores = ([0-9]+), physical packages = ([0-9]+)$'
  printf -v "$2" '%s' ""
  while IFS= read -r line; do
    if [[ $line =~ $re ]]; then
      printf -v "$2" '%s %s %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"
    fi
  done <<<"$1"
}

# table_rows TABLE: each row of a summary's text table on one line, spaces squeezed: a line that
# starts with a name opens a row, and the lines under it (its counts, when the name stands alone,
# and its words, filled into the width) join it.
table_rows() {
  awk '/^-/ { if (rules == 1 && row != "") print row; rules++; next }
       rules == 1 { if ($0 ~ /^ /) row = row " " $0; else { if (row != "") print row; row = $0 } }' \
    "$1" | tr -s ' '
}

# chromium_require WHAT: browser set to headless Chromium, or the test skipped (status 77) with
# the reason, WHAT saying what is then not checked; python3 too, which reads what it renders.
chromium_require() {
  local name
  browser=
  for name in chromium chromium-browser; do
    if command -v "$name" >/dev/null; then
      browser=$(command -v "$name")
      break
    fi
  done
  if [ -z "$browser" ]; then
    echo "SKIPPED: Chromium is not installed (Debian package chromium): $1"
    exit 77
  fi
  if ! command -v python3 >/dev/null; then
    echo "SKIPPED: python3 is not installed: $1"
    exit 77
  fi
}

# chromium OPTION... URL: headless, a profile of its own each time under $work, and no traffic
# of its own: without those flags it waits on connections that are refused here. Stopped after
# CHROMIUM_TIMEOUT seconds (60; bench/summary_page gives a big page longer).
# shellcheck disable=SC2154  # work: the sourcing script's temporary folder
chromium() {
  rm -rf "$work/profile"
  mkdir "$work/profile"
  timeout "${CHROMIUM_TIMEOUT:-60}" "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" "$@"
}
