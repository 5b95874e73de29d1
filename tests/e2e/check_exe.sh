#!/usr/bin/env bash
# qcpu.exe is a 32-bit console program for Windows XP and later: PE32 for i386, OS and
# subsystem version 5.1, dynamic base and NX compatible, stripped, importing only from
# KERNEL32.dll and msvcrt.dll and from kernel32 only functions that Windows XP SP2 has, with
# its manifest (type 24, id 1) and no version resource or icon. Its 64-bit twin is the same
# as PE32+ for x86-64 with version 5.2 (the first 64-bit Windows).
# Usage: check_exe.sh 32|64 QCPU.EXE
set -euo pipefail
bits=$1
exe=$2
if [ "$bits" = 64 ]; then
  objdump=x86_64-w64-mingw32-objdump magic=020b format=pei-x86-64 major=5 minor=2
else
  objdump=i686-w64-mingw32-objdump magic=010b format=pei-i386 major=5 minor=1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$objdump" -p "$exe" >"$work/headers"
field() { awk -v f="$1" '$1 == f { print $2; exit }' "$work/headers"; }

[ "$(field Magic)" = $magic ] || fail "Magic $(field Magic), expected $magic"
grep -q "file format $format\$" "$work/headers" || fail "not $format"
[ "$(field Subsystem)" = 00000003 ] || fail "subsystem $(field Subsystem), not console"
for f in MajorOSystemVersion:$major MinorOSystemVersion:$minor MajorSubsystemVersion:$major \
  MinorSubsystemVersion:$minor; do
  [ "$(field "${f%%:*}")" = "${f##*:}" ] || fail "${f%%:*} is $(field "${f%%:*}"), not ${f##*:}"
done
grep -qw DYNAMIC_BASE "$work/headers" || fail "no dynamic base"
grep -qw NX_COMPAT "$work/headers" || fail "not NX compatible"
"$objdump" -h "$exe" | grep -qE '\.reloc' || fail "no relocations for the dynamic base"
if "$objdump" -t "$exe" 2>/dev/null | grep -qE '^\[ *[0-9]+\]'; then fail "not stripped"; fi

# Imports: DLL names, then each DLL's functions.
awk '/DLL Name:/ { dll = toupper($3); next }
     dll != "" && $1 ~ /^[0-9a-f]+$/ && NF == 3 { print dll, $3 }
     /^$/ && dll != "" && seen { dll = "" }
     dll != "" { seen = 1 }' "$work/headers" >"$work/imports"
dlls=$(grep -o 'DLL Name: .*' "$work/headers" | awk '{ print toupper($3) }' | sort -u | tr '\n' ' ')
[ "$dlls" = "KERNEL32.DLL MSVCRT.DLL " ] || fail "imports from: $dlls"

# kernel32 functions present in Windows XP SP2 that a MinGW-w64 program may import. (The
# 64-bit twin's runtime imports others, which no 32-bit Windows had; it is not for XP.)
xp_kernel32="DeleteCriticalSection EnterCriticalSection ExitProcess FreeLibrary GetCurrentProcess
GetCurrentProcessId GetCurrentThread GetCurrentThreadId GetLastError GetModuleHandleA
GetModuleHandleW GetNativeSystemInfo GetProcAddress GetProcessAffinityMask GetStartupInfoA
GetStartupInfoW GetSystemTimeAsFileTime GetTickCount GetVersionExW InitializeCriticalSection
LeaveCriticalSection LoadLibraryA LoadLibraryW QueryPerformanceCounter SetProcessAffinityMask
SetThreadAffinityMask SetUnhandledExceptionFilter Sleep TlsAlloc TlsFree TlsGetValue
TlsSetValue UnhandledExceptionFilter VirtualProtect VirtualQuery"
while [ "$bits" = 32 ] && read -r dll fn; do
  [ "$dll" = KERNEL32.DLL ] || continue
  grep -qw "$fn" <<<"$xp_kernel32" || fail "kernel32 import $fn is not known on Windows XP SP2"
done <"$work/imports"
grep -q 'GetLogicalProcessorInformation' "$work/imports" &&
  fail "GetLogicalProcessorInformation is imported; it must be looked up"
for fn in GetVersionExW GetModuleHandleW GetProcAddress GetNativeSystemInfo \
  GetProcessAffinityMask SetProcessAffinityMask SetThreadAffinityMask Sleep; do
  grep -q "KERNEL32.DLL $fn\$" "$work/imports" || fail "kernel32 $fn not imported"
done

# Resources: the manifest only.
wrestool -l "$exe" >"$work/resources"
[ "$(wc -l <"$work/resources")" -eq 1 ] || fail "resources other than the manifest: $(cat "$work/resources")"
grep -q -- '--type=24 --name=1 ' "$work/resources" || fail "no manifest of type 24, id 1"
wrestool -x --raw --type=24 --name=1 "$exe" | tr -d '\r' >"$work/manifest"
grep -q '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' "$work/manifest" ||
  fail "manifest: execution level"
grep -o 'supportedOS Id="{[^}]*}"' "$work/manifest" | sort >"$work/os"
sort >"$work/os.expected" <<'IDS'
supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"
supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"
supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"
IDS
cmp -s "$work/os" "$work/os.expected" || fail "manifest: supportedOS is $(tr '\n' ' ' <"$work/os")"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "$(basename "$exe") ($bits-bit): $format console $major.$minor, DYNAMIC_BASE NX_COMPAT, imports $dlls, manifest ok"
