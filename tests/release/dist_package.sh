#!/usr/bin/env bash
# The Windows package: packed twice from the same programs, under another umask and from
# copies with other times and permissions, the zip and SHA256SUMS are the same bytes. The zip
# holds the seven entries in their order (the 64-bit recorder as x64/qcpu-record.exe), each
# with the given time, permissions 755 or 644 and no extra field; its texts end every line with
# CR LF; its programs are the built ones; and sha256sum -c accepts SHA256SUMS beside the zip and
# again once it is unpacked. Without the programs, or without a date, nothing is written.
#   dist_package.sh SOURCE-DIR PROGRAM-DIR NAME VERSION WORK-DIR X64-PROGRAM-DIR
set -euo pipefail
source_dir=$1 programs=$2 name=$3 version=$4 work=$5 x64=$6
epoch=1700000000  # 2023-11-14 22:13:20 UTC: even seconds, as a zip holds them
contact='Problem desk <cpu-counts@example.org>'
fail() { echo "FAIL: $*"; exit 1; }
said() { tr -s ' \n' ' ' <"$1" | grep -q -F "$2"; }  # said LOG TEXT: CMake wraps its messages
pack() {  # pack PROGRAM-DIR OUTPUT-DIR [X64-PROGRAM-DIR]
  local from=$1 out=$2 from64=${3:-$x64}
  cmake -DSOURCE_DIR="$source_dir" -DPROGRAM_DIR="$from" -DX64_PROGRAM_DIR="$from64" \
    -DNAME="$name" -DVERSION="$version" -DCONTACT="$contact" -DSTAGE_DIR="$out.stage" -DOUTPUT_DIR="$out" \
    -P "$source_dir/packaging/dist.cmake"
}

rm -rf "$work"
mkdir -p "$work/copies" "$work/copies64"
SOURCE_DATE_EPOCH=$epoch pack "$programs" "$work/one" >"$work/one.log" 2>&1 ||
  { cat "$work/one.log"; fail "packing failed"; }
cp "$programs"/qcpu*.exe "$work/copies/"
cp "$x64/qcpu-record.exe" "$work/copies64/"
touch -d '2001-02-03 04:05:06' "$work/copies/"* "$work/copies64/"*
chmod 700 "$work/copies/"* "$work/copies64/"*
(umask 077 && SOURCE_DATE_EPOCH=$epoch pack "$work/copies" "$work/two" "$work/copies64") \
  >"$work/two.log" 2>&1 || { cat "$work/two.log"; fail "packing the copies failed"; }
zip=$name.zip
for file in "$zip" SHA256SUMS; do
  cmp -s "$work/one/$file" "$work/two/$file" || fail "$file differs between two packings"
done

# The entries: name, permissions and time (UTC), in order, and no extra field.
stamp=$(date -u -d "@$epoch" +%Y%m%d.%H%M%S)
TZ=UTC unzip -Z -T "$work/one/$zip" | awk '$1 ~ /^-/ { print $1, $7, $8 }' >"$work/entries"
cat >"$work/entries.expected" <<ENTRIES
-rwxr-xr-x $stamp $name/qcpu.exe
-rwxr-xr-x $stamp $name/qcpu-record.exe
-rwxr-xr-x $stamp $name/qcpu-replay.exe
-rwxr-xr-x $stamp $name/x64/qcpu-record.exe
-rw-r--r-- $stamp $name/README.txt
-rw-r--r-- $stamp $name/machine-profile.txt
-rw-r--r-- $stamp $name/LICENSE.txt
ENTRIES
diff "$work/entries.expected" "$work/entries" || fail "entries of $zip (expected, got)"
extra=$(zipinfo -v "$work/one/$zip" | grep -c 'length of extra field: *[1-9]' || true)
[ "$extra" -eq 0 ] || fail "$extra entries carry an extra field"

# Unpacked beside SHA256SUMS: the checksums hold, the programs are the built ones, the texts
# are the sources' with CR LF.
(cd "$work/one" && sha256sum --quiet -c --ignore-missing SHA256SUMS) || fail "zip checksum"
unzip -q "$work/one/$zip" -d "$work/one"
(cd "$work/one" && sha256sum --quiet -c SHA256SUMS) || fail "checksums after unpacking"
[ "$(wc -l <"$work/one/SHA256SUMS")" -eq 5 ] || fail "SHA256SUMS: $(cat "$work/one/SHA256SUMS")"
for program in qcpu.exe qcpu-record.exe qcpu-replay.exe; do
  cmp -s "$programs/$program" "$work/one/$name/$program" || fail "$program is not the built one"
done
cmp -s "$x64/qcpu-record.exe" "$work/one/$name/x64/qcpu-record.exe" ||
  fail "x64/qcpu-record.exe is not the built 64-bit recorder"
for text in README.txt machine-profile.txt LICENSE.txt; do
  awk '!/\r$/ { bad = 1 } END { exit bad }' "$work/one/$name/$text" || fail "$text: a line without CR LF"
done
tr -d '\r' <"$work/one/$name/LICENSE.txt" | cmp -s - "$source_dir/LICENSE" || fail "LICENSE.txt"
tr -d '\r' <"$work/one/$name/machine-profile.txt" |
  cmp -s - "$source_dir/packaging/machine-profile.txt" || fail "machine-profile.txt"
# It tells what every statement of the format means: each keyword of the reader heads a line.
keywords=$(grep -oE '\{Statement::[A-Za-z0-9]+, "[a-z0-9]+"\}' "$source_dir/profile/statements.cc" |
  sed -E 's/.*"([a-z0-9]+)".*/\1/')
[ -n "$keywords" ] || fail "no statement keywords found in profile/statements.cc"
for keyword in $keywords; do
  grep -q "^$keyword " "$source_dir/packaging/machine-profile.txt" ||
    fail "machine-profile.txt does not explain the statement $keyword"
done
grep -q "^qcpu $version for Windows" "$work/one/$name/README.txt" || fail "README.txt: no version"
! grep -q '@[A-Z_]*@' "$work/one/$name/README.txt" || fail "README.txt: a placeholder is left"
# It says where to report a problem: the contact the package was made with.
tr -d '\r' <"$work/one/$name/README.txt" | sed -n '/^Reporting a problem$/,/^Licence$/p' |
  grep -qF "  $contact" || fail "README.txt: no 'Reporting a problem' naming $contact"
# The README of the sources tells users the package's real name.
grep -qF "$name.zip" "$source_dir/README.md" || fail "README.md does not name $name.zip"

# Failures leave no package behind.
mkdir "$work/none"
if SOURCE_DATE_EPOCH=$epoch pack "$work/none" "$work/three" >"$work/three.log" 2>&1; then
  fail "packed without programs"
fi
said "$work/three.log" "no qcpu.exe in $work/none" || fail "message: $(cat "$work/three.log")"
if SOURCE_DATE_EPOCH=$epoch pack "$programs" "$work/five" "$work/none" >"$work/five.log" 2>&1; then
  fail "packed without the 64-bit recorder"
fi
said "$work/five.log" "no qcpu-record.exe in $work/none" || fail "message: $(cat "$work/five.log")"
if (unset SOURCE_DATE_EPOCH && GIT_DIR="$work/none" pack "$programs" "$work/four") >"$work/four.log" 2>&1; then
  fail "packed without a date"
fi
said "$work/four.log" "no commit date; set SOURCE_DATE_EPOCH" || fail "message: $(cat "$work/four.log")"
if [ -e "$work/three" ] || [ -e "$work/four" ] || [ -e "$work/five" ]; then
  fail "a failed packing wrote its output folder"
fi

rm -rf "$work"
echo "$zip: reproducible, entries in order with one time, CR LF texts, checksums hold"
