#!/usr/bin/env bash
# Lint at zero findings: clang-format over the tracked C++ sources, clang-tidy (.clang-tidy)
# over the tracked .cc files and the headers they include, cppcheck, and shellcheck
# (.shellcheckrc) over every tracked shell script. The native build folder's compile_commands.json
# gives clang-tidy its flags; the Windows files (platform/*_windows.cc, tools/*_windows.cc) are
# checked against the MinGW-w64 headers, and the fuzz targets (built by make fuzz only) with the
# tree's include path.
#   bash scripts/lint.sh [NATIVE-BUILD-FOLDER]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build=${1:-build/native}
jobs=${JOBS:-2}
status=0

for tool in clang-format clang-tidy cppcheck shellcheck; do
  if ! command -v "$tool" >/dev/null; then
    echo "lint needs $tool: make deps installs it (packages clang-format, clang-tidy, cppcheck," \
      "shellcheck)" >&2
    exit 1
  fi
done
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no $build/compile_commands.json: build $build first (make native)" >&2
  exit 1
fi

mapfile -t sources < <(git ls-files '*.cc' '*.h')
mapfile -t units < <(git ls-files '*.cc')

echo "== clang-format"
clang-format --dry-run -Werror "${sources[@]}" || status=1

echo "== clang-tidy"
in_database=()
fuzzers=()
windows=()
for unit in "${units[@]}"; do
  case $unit in
    platform/*_windows.cc | tools/*_windows.cc) windows+=("$unit") ;;
    tests/fuzz/*) fuzzers+=("$unit") ;;
    *) in_database+=("$unit") ;;
  esac
done
tidy_log=$(mktemp)
trap 'rm -f "$tidy_log"' EXIT
printf '%s\n' "${in_database[@]}" |
  xargs -P "$jobs" -n 4 clang-tidy --quiet -p "$build" >>"$tidy_log" 2>/dev/null
if [ ${#fuzzers[@]} -gt 0 ]; then
  clang-tidy --quiet "${fuzzers[@]}" -- -std=c++17 -I. >>"$tidy_log" 2>/dev/null
fi
# The Windows files as the 32-bit programs and as their 64-bit twin compile them.
for triplet in i686-w64-mingw32 x86_64-w64-mingw32; do
  mingw=$triplet-g++-win32
  if [ ${#windows[@]} -gt 0 ] && command -v "$mingw" >/dev/null; then
    # The MinGW-w64 compiler's own include path, so that clang sees <windows.h> as it does,
    # less GCC's own intrinsics headers, which clang replaces with its own.
    mapfile -t includes < <("$mingw" -E -x c++ - -v </dev/null 2>&1 |
      sed -n '/#include <...> search starts here:/,/End of search list./p' | sed -n 's/^ //p' |
      grep -vE '^/usr/lib/gcc/[^/]+/[^/]+/include$')
    flags=(--target="$triplet" -std=c++17 -I. -DWINVER=0x0501 -D_WIN32_WINNT=0x0501
      -nostdinc++)
    for dir in "${includes[@]}"; do
      flags+=(-isystem "$dir")
    done
    clang-tidy --quiet "${windows[@]}" -- "${flags[@]}" >>"$tidy_log" 2>/dev/null
  elif [ ${#windows[@]} -gt 0 ]; then
    echo "skipped ${windows[*]}: no $mingw"
  fi
done
if grep -qE '(warning|error):' "$tidy_log"; then
  grep -E '(warning|error):' "$tidy_log" | sed "s|^$PWD/||" | sort -u
  status=1
fi

echo "== cppcheck"
# unusedStructMember: cppcheck looks at one translation unit at a time and does not see a
# record's fields used in another.
cppcheck --quiet --error-exitcode=1 --enable=warning,style,performance,portability \
  --std=c++17 --language=c++ --library=googletest --inline-suppr -I . \
  --suppress=missingIncludeSystem --suppress=unusedStructMember \
  --template='{file}:{line}: {id}: {message}' "${sources[@]}" || status=1

echo "== shellcheck"
# The tracked files that are shell scripts: by their name, or by the shell their first line runs.
scripts=()
while IFS= read -r file; do
  first=""
  IFS= read -r first <"$file" || true
  if [[ $file == *.sh || $first =~ ^\#!.*[/\ ](ba|da)?sh$ ]]; then
    scripts+=("$file")
  fi
done < <(git ls-files)
shellcheck "${scripts[@]}" || status=1

if [ $status -eq 0 ]; then
  echo "lint: no findings"
fi
exit $status
