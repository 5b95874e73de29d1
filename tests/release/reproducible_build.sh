#!/usr/bin/env bash
# The Windows programs are reproducible: built a second time from a copy of the sources at
# another path, in another build folder, they are byte for byte the programs of the first
# build, and no path of either source tree or build folder appears in them.
#   reproducible_build.sh SOURCE-DIR FIRST-BUILD-DIR WORK-DIR
# The second build is `make windows` in the copy, whose build/win32 holds the first build's
# cache, as a checkout copied with its build folders does: the Makefile configures it afresh
# (cmake alone would refuse a cache written in another folder).
set -euo pipefail
source_dir=$(cd "$1" && pwd)
first=$(cd "$2" && pwd)
work=$3
programs=(qcpu.exe qcpu-record.exe qcpu-replay.exe)

for file in "${programs[@]}" CMakeCache.txt; do
  if [ ! -f "$first/$file" ]; then
    echo "FAIL: no $first/$file: build the Windows programs first (make windows)"
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work/sources"
work=$(cd "$work" && pwd)
tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
  tar -C "$work/sources" -xf -
mkdir -p "$work/sources/build/win32"
cp "$first/CMakeCache.txt" "$work/sources/build/win32/"
second=$work/sources/build/win32
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -C "$work/sources" windows JOBS=2 \
  >"$work/build.log" 2>&1; then
  tail -n 20 "$work/build.log"
  echo "FAIL: make windows in a copy whose build folder was configured in $first"
  exit 1
fi
grep -q "^build/win32 was configured in .*: configuring it afresh\$" "$work/build.log" || {
  echo "FAIL: make windows in the copy did not say that it configured build/win32 afresh"
  exit 1
}

failures=0
for program in "${programs[@]}"; do
  if ! cmp -s "$first/$program" "$second/$program"; then
    echo "FAIL: $program differs between the two builds (offset, first, second; octal):"
    cmp -l "$first/$program" "$second/$program" | head -8 || true
    failures=$((failures + 1))
  fi
  for path in "$source_dir" "$first" "$work"; do
    if grep -q -a -F "$path" "$first/$program" "$second/$program"; then
      echo "FAIL: $program holds the path $path"
      failures=$((failures + 1))
    fi
  done
done
if [ "$failures" -ne 0 ]; then
  exit 1
fi
rm -rf "$work"
echo "${programs[*]}: identical from two source paths and two build folders, no path inside;" \
  "a build folder copied from another checkout configured afresh"
