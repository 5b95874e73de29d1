#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine, when it is missing.
# As root it installs with apt; otherwise it names the packages to install and fails.
set -euo pipefail

missing=()
# The guest's first process is busybox alone: it must need no shared library.
static_busybox() { [ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1; }
need() {  # need PACKAGE TEST-COMMAND...
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || missing+=("$package")
}
need cmake command -v cmake
need g++ command -v g++
need g++-mingw-w64-i686 command -v i686-w64-mingw32-g++-posix
need g++-mingw-w64-x86-64 command -v x86_64-w64-mingw32-g++-posix
need libgtest-dev test -f /usr/include/gtest/gtest.h
need googletest test -f /usr/src/googletest/CMakeLists.txt
need wine command -v wine
need wine32:i386 dpkg -s wine32:i386
need wine64 test -x /usr/lib/wine/wine64
need icoutils command -v wrestool
need cpuid command -v cpuid
need util-linux command -v lscpu
need zip command -v zip
need unzip command -v unzip
need mandoc command -v mandoc
need man-db command -v man
need dpkg-dev command -v dpkg-shlibdeps
need lintian command -v lintian
need jq command -v jq
# qcpu-replay --svg's tests: xmllint parses the pictures, and a headless browser renders them.
need libxml2-utils command -v xmllint
need chromium command -v chromium
# The ssh collection's test (tests/e2e/ssh_collect.sh): a private sshd on the loopback, and sudo,
# which the collection runs the recorder with.
need openssh-server test -x /usr/sbin/sshd
need openssh-client command -v ssh
need sudo command -v sudo
# The firmware's real tables recorded and held to dmidecode's reading (tests/firmware).
need dmidecode command -v dmidecode
# The Ansible playbook's test (tests/e2e/ansible_collect.sh) and bench/collect.
need ansible command -v ansible-playbook

# The machine lab (tests/lab): an emulator, a static busybox and the tools that make a guest's
# first process from a Debian kernel package.
need qemu-system-x86 command -v qemu-system-x86_64
need busybox-static static_busybox
need kmod command -v depmod
need cpio command -v cpio

# make lint
need clang-format command -v clang-format
need clang-tidy command -v clang-tidy
need cppcheck command -v cppcheck
need shellcheck command -v shellcheck

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]}" >&2
  echo "install them as root (wine32 needs: dpkg --add-architecture i386; apt-get update)" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}"
