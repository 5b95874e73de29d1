#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a copy of its seed
# corpus (tests/fuzz/corpus/NAME); what the run adds to the corpus stays in a temporary folder.
# A crash, a sanitizer finding or a broken invariant fails the run; the input that did it is
# kept in BUILD/artifacts.
#   bash tests/fuzz/run.sh [BUILD-FOLDER] [SECONDS-PER-TARGET]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/fuzz}
seconds=${2:-20}

cxx=${FUZZ_CXX:-clang++}
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "make fuzz needs clang++: install the packages clang and libfuzzer-14-dev" >&2
  exit 1
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$probe/probe.cc"
if ! "$cxx" -fsanitize=fuzzer "$probe/probe.cc" -o "$probe/probe" >/dev/null 2>&1; then
  echo "$cxx cannot link libFuzzer: install the package libfuzzer-14-dev (or your clang's)" >&2
  exit 1
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g -O1"
cmake -S tests/fuzz -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target fuzzers -j "${JOBS:-2}"

mkdir -p "$build/artifacts"
status=0
while read -r name; do
  [ -n "$name" ] || continue
  work="$probe/$name"
  mkdir -p "$work"
  if [ -d "tests/fuzz/corpus/$name" ]; then
    cp -r "tests/fuzz/corpus/$name/." "$work/"
  fi
  # A target's dictionary, where it has one: the words of its input (statements, forms).
  dict=()
  if [ -f "tests/fuzz/$name.dict" ]; then
    dict=(-dict="tests/fuzz/$name.dict")
  fi
  echo "== $name: ${seconds}s from $(find "$work" -type f | wc -l) seeds"
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$build/artifacts/${name}-" "$work" 2>"$build/$name.log"; then
    tail -n 40 "$build/$name.log" >&2
    echo "== $name: FAILED (the input is in $build/artifacts)" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/$name.log" || true
  fi
done <"$build/fuzzers.txt"
exit $status
