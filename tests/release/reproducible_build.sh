#!/usr/bin/env bash
# The Windows programs are reproducible: built a second time from a copy of the sources at
# another path, in another build folder, they are byte for byte the programs of the first
# build, and no path of either source tree or build folder appears in them. With a 64-bit
# build folder, the same holds for the 64-bit qcpu-record.exe that the package carries too.
#   reproducible_build.sh SOURCE-DIR FIRST-BUILD-DIR WORK-DIR [FIRST-WIN64-BUILD-DIR]
# The second build is configured as `make windows` (and `make win64`) configures the first.
set -euo pipefail
source_dir=$(cd "$1" && pwd)
first=$(cd "$2" && pwd)
work=$3
first64=${4:+$(cd "$4" && pwd)}
programs=(qcpu.exe qcpu-record.exe qcpu-replay.exe)

for program in "${programs[@]}"; do
  if [ ! -f "$first/$program" ]; then
    echo "FAIL: no $first/$program: build the Windows programs first (make windows)"
    exit 1
  fi
done

rm -rf "$work"
mkdir -p "$work/sources"
work=$(cd "$work" && pwd)
tar -C "$source_dir" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
  tar -C "$work/sources" -xf -
cmake -S "$work/sources" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$work/sources/cmake/mingw-w64-i686.cmake" \
  -DQCPU_MINGW_VARIANT=win32 -DQCPU_BUILD_TESTS=OFF >"$work/configure.log"
cmake --build "$work/build" -j 2 --target qcpu qcpu-record qcpu-replay >"$work/build.log"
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
  if ! cmp -s "$first/$program" "$work/build/$program"; then
    echo "FAIL: $program differs between the two builds (offset, first, second; octal):"
    cmp -l "$first/$program" "$work/build/$program" | head -8 || true
    failures=$((failures + 1))
  fi
  for path in "$source_dir" "$first" "$work"; do
    if grep -q -a -F "$path" "$first/$program" "$work/build/$program"; then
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
echo "${programs[*]}: identical from two source paths and two build folders, no path inside"
