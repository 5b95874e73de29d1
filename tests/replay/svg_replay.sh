#!/usr/bin/env bash
# qcpu-replay --svg, natively or as a Windows program under Wine. On every real machine, as
# recorded (the relationship table; natively only) and as Windows XP (the APIC identifiers):
# the picture is well-formed XML, its text at the top is the report, and it holds as many
# package, core and cpu elements as the report counts packages, cores and logical processors.
# The odd machines keep that promise too: core records in no package record, a pin refused, a
# processor from before multi-core. A table of more than 32 core records and the last resort
# draw at most 32 and say how many were counted. The golden pictures match byte for byte, and
# so do the pictures in docs/ with what is drawn now.
#   svg_replay.sh native|32|64 PROGRAM-FOLDER MACHINES-FOLDER GOLDEN-FOLDER DOCS-FOLDER
set -euo pipefail
width=$1 dir=$(cd "$2" && pwd) machines=$3 golden=$4 docs=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=lib.sh
. "$here/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

if ! command -v xmllint >/dev/null; then
  echo "SKIPPED: xmllint is not installed (Debian package libxml2-utils): the pictures are not parsed"
  exit 77
fi
if [ "$width" = native ]; then
  replay=("$dir/qcpu-replay")
else
  # shellcheck source=../../scripts/wine.sh
  . "$here/../../scripts/wine.sh"
  wine_require "$width"
  replay=(wine_run "$width" "$dir/qcpu-replay.exe")
fi

# draw PROFILE OUT [OPTION]: the replay's standard output, CR LF as LF.
draw() {
  local status=0 text
  "${replay[@]}" ${3:+"$3"} "$1" >"$2" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "$1 ${3:-}: exit status $status: $(cat "$work/err")"
  if [ "$width" != native ]; then
    slurp "$2" text
    printf '%s' "${text//$'\r'/}" >"$2"
  fi
}

# trimmed VARIABLE: the variable without its trailing line feeds.
trimmed() {
  while [[ ${!1} == *$'\n' ]]; do printf -v "$1" '%s' "${!1%$'\n'}"; done
}

# count CLASS [WITHIN]: the elements of the class (within those of class WITHIN), as XPath.
count() {
  local element="//*[contains(concat(' ', @class, ' '), ' $1 ')]"
  [ -z "${2:-}" ] || element="//*[@class='$2']$element"
  echo "count($element)"
}
# In one reading of the picture: the method it names, the package, core and cpu elements it
# holds, then on the lines after, its report (a report has at most six lines). xmllint fails on
# a picture that is not well-formed.
picture="concat(/*/@data-method, ' ', $(count package), ' ', $(count core), ' ', $(count cpu)"
for i in 1 2 3 4 5 6; do
  picture+=", '"$'\n'"', string((//*[@class='report'])[$i])"
done
picture+=")"

# check NAME PROFILE METHOD: the picture parses, shows the report and draws what was counted.
check() {
  local name=$1 profile=$2 method=$3 seen report plain
  draw "$profile" "$work/svg" --svg
  xmllint --xpath "$picture" "$work/svg" >"$work/read" 2>"$work/err" ||
    fail "$name: not well-formed: $(head -n 3 "$work/err")"
  mapfile -t seen <"$work/read"
  printf -v report '%s\n' "${seen[@]:1}"
  trimmed report
  # Natively the picture's text is held to the plain report. Under Wine, where each run takes
  # half a second, the report is the picture's: the native run holds them to each other.
  if [ "$width" = native ]; then
    draw "$profile" "$work/plain"
    slurp "$work/plain" plain
    trimmed plain
    [ "$report" = "$plain" ] || fail "$name: the picture's text is not the report:"$'\n'"$report"
  fi

  local counts logical cores packages drawn=${seen[0]}
  report_counts "$report" counts
  read -r logical cores packages <<<"$counts"
  if [ "$method" = processorCount ]; then
    # The last resort found no structure: no package and no core is drawn, and of the counted
    # processors no more than a mask can name.
    packages=0 cores=0 logical=$((logical > 32 ? 32 : logical))
  fi
  [ "$drawn" = "$method $packages $cores $logical" ] ||
    fail "$name: drawn '$drawn' (method, packages, cores, cpus); counted '$method $packages $cores $logical'"
}

# within PICTURE XPATH: the value of an XPath expression over the picture.
within() { xmllint --xpath "$2" "$1"; }

# Under Wine, where a run takes half a second, each machine is drawn as Windows XP only: its
# richest picture. The goldens below draw the relationship table there too.
machine_count=0
for profile in "$machines"/*.profile; do
  name=${profile##*/}
  name=${name%.profile}
  [ "$width" != native ] || check "$name" "$profile" relationshipTable
  as_windows_xp "$profile" "$work/xp.profile" || fail "$name: no 'windows 6.1' line to change"
  check "$name as Windows XP" "$work/xp.profile" apicIdentifiers
  machine_count=$((machine_count + 1))
done
[ "$machine_count" -gt 0 ] || fail "no machine profile in $machines"

# The odd machines, each drawn whole. Intel's leaves 0 and 4 (4 cores per package) for all.
intel() {
  printf '%s\n' 'cpuid * 0x0 0 0x0000000B 0x756E6547 0x6C65746E 0x49656E69' \
    'cpuid * 0x4 0 0x0C004121 0x01C0003F 0x0000003F 0'
}
# Of four core records, 0xC lies outside the one package record, 0x3, and 0x6 across its edge:
# both are drawn apart.
{ printf 'record 3 0x3 0\nrecord 0 0x1 0\nrecord 0 0x2 0\nrecord 0 0xC 1\nrecord 0 0x6 1\n'
  printf 'affinity 0xF 0xF\ncpuid * 0x1 0 0x000206A7 0x00080800 0 0x10000000\n'; intel; } \
  >"$work/apart.profile"
check "core records in no package record" "$work/apart.profile" relationshipTable
[ "$(within "$work/svg" "$(count core apart)")" = 2 ] || fail "the cores in no package are not drawn apart"
# As Windows XP on processor 2 alone, with the pin to processor 1 refused: widened, 3 visited.
{ printf 'windows 5.1\naffinity 0x4 0xF\nrefuse 1\n'; intel
  for cpu in 0 1 2 3; do printf 'cpuid %d 0x1 0 0x000206A7 0x0%d080800 0 0x10000000\n' "$cpu" "$cpu"; done; } \
  >"$work/refused.profile"
check "a pin refused" "$work/refused.profile" apicIdentifiers
[ "$(within "$work/svg" "string(//*[@class='refused']/@data-bit)")" = 1 ] ||
  fail "the refused pin is not drawn"
[ "$(within "$work/svg" "count(//*[@data-widened='1'])")" = 2 ] ||
  fail "the processors reached by widening are not marked"
# Family 6 model 6: no processor is visited, each of the system mask a package of one core.
{ printf 'windows 5.1\naffinity 0x5 0x5\n'; intel; printf 'cpuid * 0x1 0 0x00000663 0 0 0\n'; } \
  >"$work/legacy.profile"
check "a processor from before multi-core" "$work/legacy.profile" apicIdentifiers
# More core records than a mask has processors: 32 are drawn, and the picture says so.
{ echo 'record 3 0x1 0'; for _ in {1..40}; do echo 'record 0 0x1 0'; done
  printf 'affinity 0x1 0x1\ncpuid * 0x1 0 0x000206A7 0x00080800 0 0x10000000\n'; intel; } \
  >"$work/many.profile"
draw "$work/many.profile" "$work/svg" --svg
xmllint --noout "$work/svg" || fail "40 core records: not well-formed"
drawn=$(within "$work/svg" "concat($(count core), ' ', $(count cpu))")
[ "$drawn" = "32 32" ] || fail "40 core records: cores and cpus drawn '$drawn', not the first 32"
within "$work/svg" "//*[local-name()='text']/text()" | tr '\n' ' ' |
  grep -q "40 core records. .* Only the first 32 records of each kind are drawn" ||
  fail "40 core records: the picture does not say that 32 are drawn"
for processors in 0 3 8192; do
  printf 'windows 5.1\naffinity fail\nprocessors %s\n' "$processors" >"$work/count.profile"
  check "the last resort, $processors processors" "$work/count.profile" processorCount
  within "$work/svg" "//*[local-name()='text']/text()" | tr '\n' ' ' |
    grep -q "processor count, $processors, is taken" ||
    fail "the last resort's picture does not say it counted $processors"
done

# The goldens, one per counting method, and the pictures in docs/ (CR LF aside).
same_as_drawn() {  # same_as_drawn PICTURE PROFILE
  draw "$2" "$work/svg" --svg
  diff -u "$1" "$work/svg" >"$work/diff" || fail "$(basename "$1"): not what is drawn now:"$'\n'"$(head -n 40 "$work/diff")"
}
same_as_drawn "$golden/table.svg" "$golden/table.profile"
same_as_drawn "$golden/apic-refused.svg" "$golden/apic-refused.profile"
same_as_drawn "$docs/Intel-Nehalem-2xXeon-X5550.svg" "$machines/Intel-Nehalem-2xXeon-X5550.profile"
same_as_drawn "$docs/apic-widened.svg" "$golden/apic-widened.profile"

ways="as Windows XP"
[ "$width" != native ] || ways="as recorded and $ways"
echo "svg ($width): drawn and counted on $machine_count machines, $ways"
