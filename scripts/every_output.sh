#!/usr/bin/env bash
# every_output.sh REPLAY OUT: every output of qcpu-replay over the profiles of the tree, one file
# each (standard output, standard error and status), written under the folder OUT, so that two
# trees can be compared with diff -r after code moves. Each profile is replayed as recorded and,
# where it has a 'windows 6.1' line, as Windows XP; plain, --explain, --json and --svg; and the
# summary in its four forms over each folder of profiles.
set -euo pipefail
# One date for the page of --summary --html, which says when it was made, so that two trees
# write the same page.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1797238800}
replay=$(realpath "$1")
out=$2
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
rm -rf "$out"
mkdir -p "$out/xp"
outAbs=$(cd "$out" && pwd)
run() {  # run NAME ARGS...: the command's outputs under OUT/NAME
  local name=$1 status=0
  shift
  "$replay" "$@" >"$outAbs/$name.out" 2>"$outAbs/$name.err" || status=$?
  echo "$status" >"$outAbs/$name.status"
}
for profile in tests/machines/*.profile tests/machines-whole/*.profile \
  tests/replay/golden/*.profile tests/replay/summary/*.profile \
  tests/fuzz/corpus/profile_reader/*; do
  name=$(echo "$profile" | tr '/' '_')
  xp="$out/xp/$name"
  sed 's/^windows 6\.1/windows 5.1/' "$profile" >"$xp"
  for mode in plain --explain --json --svg; do
    args=()
    [ "$mode" = plain ] || args=("$mode")
    run "$name$mode" "${args[@]}" "$profile"
    if grep -q '^windows 5\.1' "$xp" && ! cmp -s "$xp" "$profile"; then
      # Named relative to OUT, so that --json's "file" is the same whichever OUT is given.
      (cd "$out" && run "$name$mode.xp" "${args[@]}" "xp/$name")
    fi
  done
done
for folder in tests/machines tests/machines-whole tests/replay/golden tests/replay/summary; do
  name=$(echo "$folder" | tr '/' '_')
  for form in table --json --csv --html; do
    args=(--summary)
    [ "$form" = table ] || args+=("$form")
    run "summary_$name$form" "${args[@]}" "$folder"
  done
done
run summary_all --summary tests/machines tests/machines-whole tests/replay/golden
find "$out" -name '*.status' | wc -l | sed 's/$/ outputs (each standard output, standard error and status)/'
