#!/usr/bin/env bash
# The Debian package (make deb): made twice with one SOURCE_DATE_EPOCH it is the same bytes;
# it holds the programs and the compressed manual pages under /usr, the changelog (its latest
# entry for the package's version) and the copyright file, and lintian's override when qcpu is
# linked statically, all owned by root, and depends on the C and C++ libraries; dpkg installs
# it into an empty root and removes it without a trace.
#   deb_package.sh BUILD-DIR WORK-DIR STATIC   (STATIC: 1 when qcpu is linked statically)
set -euo pipefail
build=$1 work=$2 static=$3
fail() { echo "FAIL: $*"; exit 1; }
for tool in dpkg dpkg-deb dpkg-shlibdeps; do
  if ! command -v $tool >/dev/null; then
    echo "SKIPPED: $tool is not installed (Debian packages dpkg, dpkg-dev): no Debian package made"
    exit 77
  fi
done
rm -rf "$work"
for run in one two; do
  SOURCE_DATE_EPOCH=1700000000 cpack -G DEB --config "$build/CPackConfig.cmake" \
    -B "$work/$run" >"$work.log" 2>&1 || { cat "$work.log"; fail "cpack"; }
done
deb=$(cd "$work/one" && ls ./*.deb)
cmp -s "$work/one/$deb" "$work/two/$deb" || fail "$deb differs between two runs"
deb=$work/one/$deb

dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { print $1, $2, $6 }' >"$work/files"
{
  echo "-rwxr-xr-x root/root ./usr/bin/qcpu"
  echo "-rwxr-xr-x root/root ./usr/bin/qcpu-record"
  echo "-rwxr-xr-x root/root ./usr/bin/qcpu-replay"
  echo "-rw-r--r-- root/root ./usr/share/doc/qcpu/changelog.gz"
  echo "-rw-r--r-- root/root ./usr/share/doc/qcpu/copyright"
  if [ "$static" = 1 ]; then
    echo "-rw-r--r-- root/root ./usr/share/lintian/overrides/qcpu"
  fi
  echo "-rw-r--r-- root/root ./usr/share/man/man1/qcpu-record.1.gz"
  echo "-rw-r--r-- root/root ./usr/share/man/man1/qcpu-replay.1.gz"
  echo "-rw-r--r-- root/root ./usr/share/man/man1/qcpu.1.gz"
} >"$work/files.expected"
diff "$work/files.expected" "$work/files" || fail "files in the package (expected, got)"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "Depends: $depends"
version=$(dpkg-deb -f "$deb" Version)
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/qcpu/changelog.gz | gzip -dc |
  head -1 >"$work/latest"
grep -q "^qcpu ($version) " "$work/latest" ||
  fail "the changelog's latest entry is not for version $version: $(cat "$work/latest")"

# An empty root with its own dpkg database: the machine's own is not touched.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
sandbox=(dpkg --root="$root" --log="$work/dpkg.log" --force-not-root --force-depends)
"${sandbox[@]}" -i "$deb" >"$work.log" 2>&1 || { cat "$work.log"; fail "dpkg -i"; }
"$root/usr/bin/qcpu" | grep -q '^The Quorvantel Server will consider' || fail "the installed qcpu"
[ -f "$root/usr/share/man/man1/qcpu.1.gz" ] || fail "no qcpu(1) installed"
"${sandbox[@]}" -P qcpu >"$work.log" 2>&1 || { cat "$work.log"; fail "dpkg -P"; }
left=$(find "$root/usr" -mindepth 1 2>/dev/null || true)
[ -z "$left" ] || fail "left after removal: $left"
rm -rf "$work" "$work.log"
echo "${deb##*/}: reproducible; installs and removes cleanly"
