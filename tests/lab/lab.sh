#!/usr/bin/env bash
# The machine lab's machinery, sourced by run.sh: the guest's kernel and first process (the
# image), the Wine prefix made inside a guest, and the boot of one guest.
#
# Where things are kept:
#   QCPU_LAB_CACHE (default: ~/.cache/qcpu/lab, or under XDG_CACHE_HOME) holds what is slow to
#     get and depends only on the versions of the packages it comes from: the kernel package
#     file, and the Wine prefix made in a guest, named by Wine's package version.
#   build/lab (QCPU_LAB_BUILD) holds the unpacked kernel and the guest's first process, and one
#     folder per guest while it runs.

lab_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
lab_root=$(cd "$lab_here/../.." && pwd)
lab_build=${QCPU_LAB_BUILD:-$lab_root/build/lab}
lab_cache=${QCPU_LAB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qcpu/lab}
lab_qemu=qemu-system-x86_64

lab_say() { echo "lab: $*" >&2; }

# Status 0 when this machine can boot guests; else status 1 and the reason on one line.
lab_can_run() {
  local tool
  for tool in "$lab_qemu" depmod modprobe cpio dpkg-deb apt-get; do
    command -v "$tool" >/dev/null 2>&1 || { echo "no $tool on this machine"; return 1; }
  done
  if ! [ -x /bin/busybox ] || ldd /bin/busybox >/dev/null 2>&1; then
    echo "no statically linked /bin/busybox (package busybox-static)"
    return 1
  fi
  return 0
}

# The kernel package that linux-image-amd64 stands for on this machine, such as
# linux-image-6.1.0-58-amd64.
lab_kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1
}

# Prints the path of the kernel package file, fetching it into the cache when it is not there.
# Without a package index (or offline) the newest file already fetched serves.
lab_kernel_deb() {
  local package deb
  package=$(lab_kernel_package)
  if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq >&2 && package=$(lab_kernel_package)
  fi
  mkdir -p "$lab_cache"
  if [ -n "$package" ]; then
    deb=$(find "$lab_cache" -maxdepth 1 -name "${package}_*.deb" | sort | tail -n 1)
    if [ -z "$deb" ]; then
      lab_say "fetching the guest's kernel, $package"
      (cd "$lab_cache" && apt-get download -o APT::Sandbox::User="$(id -un)" -q "$package" >&2) ||
        return 1
      deb=$(find "$lab_cache" -maxdepth 1 -name "${package}_*.deb" | sort | tail -n 1)
    fi
  else
    deb=$(find "$lab_cache" -maxdepth 1 -name 'linux-image-*.deb' | sort | tail -n 1)
  fi
  [ -n "$deb" ] || { lab_say "no kernel package: linux-image-amd64 cannot be resolved"; return 1; }
  echo "$deb"
}

# Makes build/lab/image: vmlinuz, and initrd (busybox, the modules for 9p, virtio and the
# overlay, and the first process). Made again when the kernel package or the first process
# changes.
lab_image() {
  local deb stamp image=$lab_build/image
  deb=$(lab_kernel_deb) || return 1
  stamp="$(basename "$deb") $(cksum <"$lab_here/init")"
  if [ -f "$image/stamp" ] && [ "$(cat "$image/stamp")" = "$stamp" ]; then
    return 0
  fi
  lab_say "making the guest's image from $(basename "$deb")"
  local unpacked=$lab_build/kernel root=$lab_build/initrd-root version module n=0
  rm -rf "$unpacked" "$root" "$image"
  mkdir -p "$unpacked" "$root/bin" "$root/modules" "$image"
  dpkg-deb -x "$deb" "$unpacked" || return 1
  version=$(basename "$(find "$unpacked/lib/modules" -mindepth 1 -maxdepth 1 -type d | head -n 1)")
  depmod -b "$unpacked" "$version" || return 1
  for module in virtio_pci 9pnet_virtio 9p overlay; do
    modprobe -d "$unpacked" -S "$version" --show-depends "$module" || return 1
  done | awk '$1 == "insmod" && !seen[$2]++ { print $2 }' >"$lab_build/modules.order"
  while IFS= read -r module; do
    n=$((n + 1))
    cp "$module" "$root/modules/$(printf %02d "$n")-$(basename "$module")"
  done <"$lab_build/modules.order"
  cp /bin/busybox "$root/bin/busybox"
  cp "$lab_here/init" "$root/init"
  chmod 755 "$root/init"
  (cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc --quiet | gzip -1 >"$image/initrd") ||
    return 1
  cp "$unpacked/boot/vmlinuz-$version" "$image/vmlinuz"
  rm -rf "$unpacked" "$root"
  echo "$stamp" >"$image/stamp"
}

# How long a guest may take to boot: from the emulator's start to the shared folders mounted
# (JOB/booted). A guest boots in about 20 s, 72 processors too; now and then the emulator hangs
# while it starts one, before the kernel prints anything (one boot in about a dozen of 72
# processors, on a machine of 2; one of 6 processors too), and such a guest is booted again.
lab_boot_seconds=${QCPU_LAB_BOOT_SECONDS:-180}
lab_boot_tries=3

# Boots one guest on the job folder JOB (which holds job.sh and params) and waits for it to
# power off. Usage: lab_boot JOB SECONDS MEMORY-MB -cpu ... -smp ...
# A guest that has not booted within lab_boot_seconds is ended and booted again, said on
# standard error, up to lab_boot_tries boots in all: the hang is the emulator's, before any of
# the job runs.
# Status 0 when the job ran (its own status is in JOB/status); 2 when the emulator refused the
# machine (its message on standard error); 124 when the guest did not finish within SECONDS;
# 125 when it did not boot in any of its tries; 1 when the guest failed otherwise (the end of
# its console on standard error).
lab_boot() {
  local job=$1 seconds=$2 memory=$3 status try pid waited hung
  shift 3
  for ((try = 1; try <= lab_boot_tries; try++)); do
    rm -f "$job/booted"
    status=0 waited=0 hung=''
    timeout --kill-after=10 "$seconds" "$lab_qemu" \
      -machine pc -accel tcg,thread=multi -m "$memory" "$@" \
      -kernel "$lab_build/image/vmlinuz" -initrd "$lab_build/image/initrd" \
      -append "console=ttyS0 quiet panic=-1 mitigations=off" \
      -nodefaults -display none -serial "file:$job/console.log" -no-reboot \
      -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
      -virtfs "local,path=$job,mount_tag=job,security_model=none,multidevs=remap" \
      </dev/null >"$job/qemu.log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
      if [ ! -f "$job/booted" ] && [ "$waited" -ge "$lab_boot_seconds" ]; then
        hung=yes
        kill "$pid" 2>/dev/null || true  # timeout passes it on to the emulator
        break
      fi
      sleep 1
      waited=$((waited + 1))
    done
    wait "$pid" || status=$?
    [ -n "$hung" ] || break
    status=125
    if [ "$try" -lt "$lab_boot_tries" ]; then
      lab_say "the guest did not boot within $lab_boot_seconds s (boot $try of $lab_boot_tries): booting it again"
    else
      lab_say "the guest did not boot within $lab_boot_seconds s in any of $lab_boot_tries boots"
    fi
  done
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ] || [ "$status" -eq 125 ]; then
    return $((status == 125 ? 125 : 124))
  fi
  if [ ! -f "$job/booted" ]; then
    if [ "$status" -ne 0 ] && grep -q "^$lab_qemu: " "$job/qemu.log"; then
      grep "^$lab_qemu: " "$job/qemu.log" | sed "s/^$lab_qemu: //" >&2
      return 2
    fi
    tail -n 20 "$job/console.log" >&2 2>/dev/null
    return 1
  fi
  [ -f "$job/status" ] || { tail -n 20 "$job/console.log" >&2; return 1; }
  return 0
}

# A fresh job folder for one guest, with the job and its parameters. Usage: lab_job JOB-TYPE
lab_job() {
  local job
  mkdir -p "$lab_build/runs"
  job=$(mktemp -d "$lab_build/runs/$1.XXXXXX") || return 1
  cp "$lab_here/guest.sh" "$job/job.sh"
  cp "$lab_here/link_copies.pl" "$job/"
  echo "JOB=$1" >"$job/params"
  echo "$job"
}

# Wine's package version, which names the prefix made for it.
lab_wine_version() {
  dpkg-query -W -f='${Version}' wine64 2>/dev/null || /usr/lib/wine/wine64 --version
}

# Prints the path of the packed Wine prefix, making it in a guest when it is not in the cache
# (a few minutes, once per Wine version). One process at a time makes it.
lab_prefix() {
  local prefix
  mkdir -p "$lab_cache"
  prefix="$(cd "$lab_cache" && pwd -P)/wineprefix-$(lab_wine_version | tr -c 'A-Za-z0-9.+~\n-' _).tar.gz"
  (
    flock 9
    [ -f "$prefix" ] && exit 0
    lab_say "making the Wine prefix in a guest (once for this Wine version; a few minutes)"
    job=$(lab_job prefix) || exit 1
    lab_boot "$job" 900 3072 -cpu qemu64 -smp 2 || { lab_say "the prefix guest failed"; exit 1; }
    if [ "$(cat "$job/status")" != 0 ] || [ ! -f "$job/prefix.tar.gz" ]; then
      tail -n 20 "$job/job.log" >&2
      exit 1
    fi
    mv "$job/prefix.tar.gz" "$prefix" && rm -rf "$job"
  ) 9>"$lab_cache/wineprefix.lock" || return 1
  echo "$prefix"
}

# The report's counts and classification line, as one line of the output.
report_line() {  # report_line MODE FILE: MODE<TAB>LOGICAL<TAB>CORES<TAB>PACKAGES<TAB>LINE
  tr -d '\r' <"$2" | awk -v mode="$1" '
    NR == 1 && $0 != "Quorvantel CPU Counting Utility 2.0" { exit 1 }
    NR == 3 { line = $0 }
    NR == 4 && match($0, /^Logical CPUs = [0-9]+, cores = [0-9]+, physical packages = [0-9]+$/) {
      gsub(/[^0-9]+/, " ")
      split($0, n, " ")
      printf "%s\t%s\t%s\t%s\t%s\n", mode, n[1], n[2], n[3], line
      found = 1
    }
    END { exit !found }'
}
