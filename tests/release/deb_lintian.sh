#!/usr/bin/env bash
# The Debian package (make deb) passes lintian, pedantic and informational tags included,
# without an error or a warning; whatever lintian says is printed. The one deliberate finding,
# the statically linked qcpu, is overridden in the package with its reason.
#   deb_lintian.sh BUILD-DIR WORK-DIR
set -euo pipefail
build=$1 work=$2
fail() { echo "FAIL: $*"; exit 1; }
for tool in lintian:lintian dpkg-shlibdeps:dpkg-dev; do
  if ! command -v "${tool%%:*}" >/dev/null; then
    echo "SKIPPED: ${tool%%:*} is not installed (Debian package ${tool#*:}): the package is not checked"
    exit 77
  fi
done
rm -rf "$work"
SOURCE_DATE_EPOCH=1700000000 cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" \
  >"$work.log" 2>&1 || { cat "$work.log"; fail "cpack"; }
deb=$(ls "$work"/*.deb)
status=0
lintian --pedantic --display-info --fail-on error,warning "$deb" >"$work/tags" 2>"$work/errors" ||
  status=$?
cat "$work/tags"
if [ "$status" -ne 0 ]; then
  grep -v '^running with root privileges' "$work/errors" || true
  fail "lintian ${deb##*/} (status $status)"
fi
rm -rf "$work" "$work.log"
echo "${deb##*/}: lintian finds no error or warning"
