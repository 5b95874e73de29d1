#!/usr/bin/env bash
# Each real firmware table of this folder through the path a user's recording takes: laid out
# as the kernel hands it over, bound over /sys/firmware in a mount namespace of this test's own,
# recorded by qcpu-record and replayed by qcpu-replay. What the replay counts, and the version
# and UUID that the profile keeps, are held to dmidecode's reading of the same bytes, counted
# by the rule of the profile format's document: the populated sockets of central processors,
# on a virtual machine's firmware only those enabled; the cores and threads summed where every
# counted socket gives them, else unknown (null). Tables built by hand (built_*) are left to
# the unit tests. Skipped, with the reason, where this is not root, a mount namespace cannot be
# had, or dmidecode or jq is missing.
#   record_fixtures.sh FIXTURE-FILES QCPU-RECORD QCPU-REPLAY FIXTURE-FOLDER
set -euo pipefail
fixture_files=$1
record=$2
replay=$3
folder=$4
skip() { echo "SKIPPED: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "not root: the firmware's tables are bound over /sys/firmware"
command -v dmidecode >/dev/null || skip "dmidecode is not installed (Debian package dmidecode)"
command -v jq >/dev/null || skip "jq is not installed (Debian package jq)"
command -v unshare >/dev/null || skip "unshare is not installed (Debian package util-linux)"
[ -d /sys/firmware ] || skip "this system has no /sys/firmware to bind the tables over"
unshare -m sh -c 'mount -t tmpfs none /sys/firmware' 2>/dev/null ||
  skip "no mount namespace of its own can be had here"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# dmidecode's reading, counted by the rule: "SOCKETS CORES THREADS VERSION UUID", an unknown
# count "null", a UUID not given "-".
oracle() {
  dmidecode --from-dump "$1" -t 1 -t 4 2>&1 | awk '
    function flush() {
      if (!inCpu) return
      counted = central && status ~ /^Populated/ && (!virtual || status == "Populated, Enabled")
      if (counted) {
        sockets++
        c = coreEnabled != "" ? coreEnabled : coreCount
        t = threadEnabled != "" ? threadEnabled : threadCount
        if (c == "") coresUnknown = 1; else cores += c
        if (t == "") threadsUnknown = 1; else threads += t
      }
      inCpu = 0
    }
    /^(SMBIOS|Legacy DMI) [0-9]+\.[0-9]+/ {
      split($0, w, " "); v = ($1 == "Legacy") ? w[3] : w[2]
      split(v, part, "."); version = part[1] "." part[2]
    }
    /^Handle / { flush() }
    /^System Information/ { inSystem = 1 }
    /^Processor Information/ {
      inSystem = 0; inCpu = 1; central = 0; status = ""
      coreCount = ""; coreEnabled = ""; threadCount = ""; threadEnabled = ""
    }
    inSystem && /^\tManufacturer: / { maker = tolower(substr($0, 16)) }
    inSystem && /^\tProduct Name: / { product = tolower(substr($0, 16)) }
    inSystem && /^\tUUID: / {
      uuid = substr($0, 8)
      if (uuid !~ /^[0-9A-Fa-f-]+$/) uuid = "-"
      virtual = maker ~ /qemu|vmware|xen|innotek|parallels/ ||
                product ~ /kvm|virtualbox|bhyve/ ||
                (maker ~ /microsoft corporation/ && product ~ /virtual machine/)
    }
    inCpu && /^\tType: Central Processor/ { central = 1 }
    inCpu && /^\tStatus: / { status = substr($0, 10) }
    inCpu && /^\tCore Count: / { coreCount = $3 }
    inCpu && /^\tCore Enabled: / { coreEnabled = $3 }
    inCpu && /^\tThread Count: / { threadCount = $3 }
    inCpu && /^\tThread Enabled: / { threadEnabled = $3 }
    END {
      flush()
      if (uuid == "") uuid = "-"
      print sockets + 0, (coresUnknown ? "null" : cores + 0), (threadsUnknown ? "null" : threads + 0),
            version, tolower(uuid)
    }'
}

failed=0
tried=0
for fixture in "$folder"/*.hex; do
  name=$(basename "$fixture" .hex)
  case $name in built_*) continue ;; esac
  dir=$work/$name
  mkdir -p "$dir"
  "$fixture_files" "$fixture" "$dir"
  # The recorder as a user runs it, over the fixture's tables (the inner shell's own $1, $2).
  # shellcheck disable=SC2016
  unshare -m sh -c '
    mount -t tmpfs none /sys/firmware &&
    mkdir -p /sys/firmware/dmi/tables &&
    cp "$1/smbios_entry_point" "$1/DMI" /sys/firmware/dmi/tables/ &&
    "$2" -o "$1/recorded.profile"' sh "$dir" "$record" 2>"$dir/record.err" || {
    echo "FAIL $name: qcpu-record: $(cat "$dir/record.err")"
    failed=$((failed + 1))
    continue
  }
  read -r want_sockets want_cores want_threads want_version want_uuid < <(oracle "$dir/dump.bin")
  got_version=$(awk '$1 == "smbios" && $2 ~ /^[0-9]+\.[0-9]+$/ { print $2 }' "$dir/recorded.profile")
  got_uuid=$(awk '$1 == "smbios" && $2 == "system" { print $3 }' "$dir/recorded.profile")
  firmware=$("$replay" --json "$dir/recorded.profile" |
    jq -c '.sources[] | select(.source == "firmware")')
  if [ "$want_sockets" -eq 0 ]; then
    got=$(jq -r '.fault' <<<"$firmware")
    want=noSocket
  else
    got=$(jq -r '"\(.physicalPackages) \(.cores) \(.logicalCpus)"' <<<"$firmware")
    want="$want_sockets $want_cores $want_threads"
  fi
  tried=$((tried + 1))
  if [ "$got $got_version $got_uuid" != "$want $want_version $want_uuid" ]; then
    echo "FAIL $name: qcpu counts '$got', version $got_version, UUID $got_uuid;" \
      "dmidecode reads '$want', version $want_version, UUID $want_uuid"
    failed=$((failed + 1))
  else
    echo "ok   $name: $got, SMBIOS $got_version, UUID $got_uuid"
  fi
done
[ "$tried" -gt 0 ] || { echo "FAIL: no fixture was tried"; exit 1; }
[ "$failed" -eq 0 ] || exit 1
echo "all $tried tables recorded and replayed as dmidecode reads them"
