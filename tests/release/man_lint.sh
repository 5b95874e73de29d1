#!/usr/bin/env bash
# The manual pages pass mandoc's lint without a message, style included; their references to
# each other resolve, since they are linted in the folder that holds them all.
#   man_lint.sh MAN-DIR
set -euo pipefail
if ! command -v mandoc >/dev/null; then
  echo "SKIPPED: mandoc is not installed (Debian package mandoc): the pages are not linted"
  exit 77
fi
cd "$1"
pages=(*.1)
if ! messages=$(mandoc -T lint -W all "${pages[@]}" 2>&1) || [ -n "$messages" ]; then
  echo "$messages"
  echo "FAIL: mandoc -T lint"
  exit 1
fi
echo "${pages[*]}: mandoc -T lint clean"
