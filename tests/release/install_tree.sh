#!/usr/bin/env bash
# The install (make install): the three programs in bin, executable and the built ones, the
# three manual pages in share/man/man1, compressed with gzip -9n (no name, no time) from the
# pages of the tree, where man finds them, and the licence in share/doc/qcpu; nothing else. The
# installed qcpu runs, and man renders each page.
#   install_tree.sh BUILD-DIR MAN-DIR WORK-DIR
set -euo pipefail
build=$1 pages=$2 work=$3
prefix=/usr/local
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
DESTDIR=$work cmake --install "$build" --prefix "$prefix" >"$work.log" || { cat "$work.log"; fail "install"; }
root=$work$prefix

(cd "$root" && find . -type f -printf '%m %p\n' | sort -k2) >"$work/files"
cat >"$work/files.expected" <<'FILES'
755 ./bin/qcpu
755 ./bin/qcpu-record
755 ./bin/qcpu-replay
644 ./share/doc/qcpu/LICENSE
644 ./share/man/man1/qcpu-record.1.gz
644 ./share/man/man1/qcpu-replay.1.gz
644 ./share/man/man1/qcpu.1.gz
FILES
diff "$work/files.expected" "$work/files" || fail "installed files (expected, got)"
for program in qcpu qcpu-record qcpu-replay; do
  cmp -s "$build/$program" "$root/bin/$program" || fail "bin/$program is not the built one"
done
"$root/bin/qcpu" | grep -q '^The Quorvantel Server will consider' || fail "the installed qcpu"
# The header of gzip -9n: deflate, no flags (so no name), time 0, best compression, Unix.
for page in qcpu qcpu-record qcpu-replay; do
  file=$root/share/man/man1/$page.1.gz
  header=$(od -An -tx1 -N10 "$file" | tr -d ' \n')
  [ "$header" = 1f8b0800000000000203 ] || fail "$page.1.gz: gzip header $header, not that of gzip -9n"
  gzip -dc "$file" | cmp -s - "$pages/$page.1" || fail "$page.1.gz is not man/$page.1"
done

if command -v man >/dev/null; then
  for page in qcpu qcpu-record qcpu-replay; do
    [ "$(man -M "$root/share/man" -w "$page")" = "$root/share/man/man1/$page.1.gz" ] ||
      fail "man does not find $page(1) under $prefix/share/man"
    MANPAGER="cat" man -l "$root/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/$page.err" ||
      fail "man -l $page.1.gz"
    [ ! -s "$work/$page.err" ] || fail "man -l $page.1.gz: $(cat "$work/$page.err")"
    grep -q "^NAME" "$work/$page.txt" || fail "man -l $page.1.gz shows no NAME section"
  done
else
  echo "man is not installed: where the pages are found and how they render is not checked"
fi
rm -rf "$work" "$work.log"
echo "installed under $prefix: three programs, three compressed manual pages, the licence"
