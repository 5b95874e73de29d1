#!/usr/bin/env bash
# The Windows programs are reproducible: built a second time from a copy of the sources at
# another path, in another build folder, they are byte for byte the programs of the first
# build, and no path of either source tree or build folder appears in them. With a 64-bit
# build folder, the same holds for the 64-bit qcpu-record.exe that the package carries too.
#   reproducible_build.sh SOURCE-DIR FIRST-BUILD-DIR WORK-DIR [FIRST-WIN64-BUILD-DIR]
# The second build is `make windows` in the copy, whose build/win32 holds the first build's
# cache, as a checkout copied with its build folders does: the Makefile configures it afresh
# (cmake alone would refuse a cache written in another folder). The 64-bit recorder is built
# as `make win64` configures it.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
first=$(cd "$2" && pwd)
work=$3
first64=${4:+$(cd "$4" && pwd)}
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
if [ -n "$first64" ]; then
  [ -f "$first64/qcpu-record.exe" ] || {
    echo "FAIL: no $first64/qcpu-record.exe: build the 64-bit programs first (make win64)"
    exit 1
  }
  cmake -S "$work/sources" -B "$work/build64" \
    -DCMAKE_TOOLCHAIN_FILE="$work/sources/cmake/mingw-w64-x86_64.cmake" \
    -DQCPU_MINGW_VARIANT=win32 -DQCPU_BUILD_TESTS=OFF >"$work/configure64.log"
  cmake --build "$work/build64" -j 2 --target qcpu-record >"$work/build64.log"
fi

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
if [ -n "$first64" ]; then
  if ! cmp -s "$first64/qcpu-record.exe" "$work/build64/qcpu-record.exe"; then
    echo "FAIL: the 64-bit qcpu-record.exe differs between the two builds"
    failures=$((failures + 1))
  fi
  for path in "$source_dir" "$first64" "$work"; do
    if grep -q -a -F "$path" "$first64/qcpu-record.exe" "$work/build64/qcpu-record.exe"; then
      echo "FAIL: the 64-bit qcpu-record.exe holds the path $path"
      failures=$((failures + 1))
    fi
  done
  programs+=("x64/qcpu-record.exe")
fi
if [ "$failures" -ne 0 ]; then
  exit 1
fi
rm -rf "$work"
echo "${programs[*]}: identical from two source paths and two build folders, no path inside;" \
  "a build folder copied from another checkout configured afresh"
