#!/usr/bin/env bash
# The report this machine should get, worked out without qcpu: the counts from lscpu (the
# online processors 0 to 31, their cores and sockets), the SMT capability from the raw CPUID
# values that the cpuid tool reads. Prints the report with LF line ends.
set -euo pipefail

# logical cores packages smt-seen, over processors 0..31.
read -r logical cores packages smt < <(lscpu -p=CPU,CORE,SOCKET | awk -F, '
  /^#/ || $1 >= 32 { next }
  { logical++; core[$3 "," $2]++; socket[$3] = 1 }
  END {
    for (c in core) { cores++; if (core[c] >= 2) smt = 1 }
    for (s in socket) packages++
    print logical + 0, cores + 0, packages + 0, smt + 0
  }')

# One register of one leaf (sub-leaf 0) as a number.
reg() {
  local value
  value=$(cpuid -1 -r -l "$1" -s 0 | awk -v r="$2" '
    $1 ~ /^0x/ { for (i = 3; i <= NF; i++) { split($i, kv, "="); if (kv[1] == r) print kv[2] } }')
  echo $((value))
}

intel=0
amd=0
if [ "$(reg 0 ebx)" -eq $((0x756E6547)) ] && [ "$(reg 0 edx)" -eq $((0x49656E69)) ] &&
  [ "$(reg 0 ecx)" -eq $((0x6C65746E)) ]; then intel=1; fi
if [ "$(reg 0 ebx)" -eq $((0x68747541)) ] && [ "$(reg 0 edx)" -eq $((0x69746E65)) ] &&
  [ "$(reg 0 ecx)" -eq $((0x444D4163)) ]; then amd=1; fi
htt=$((($(reg 1 edx) >> 28) & 1))

# Core IDs and logical-processor IDs per package, as the vendors document them.
per_core=1
if [ $amd -eq 1 ]; then
  if [ "$(reg 0x80000000 eax)" -ge $((0x80000008)) ]; then
    per_core=$((($(reg 0x80000008 ecx) & 0xFF) + 1))
  fi
elif [ $intel -eq 1 ] && [ $htt -eq 1 ] && [ "$(reg 0 eax)" -ge 4 ]; then
  per_core=$((($(reg 4 eax) >> 26) + 1))
fi
per_package=$((($(reg 1 ebx) >> 16) & 0xFF))
if [ $intel -eq 1 ] && [ $htt -eq 0 ]; then per_package=1; fi
threads_per_core=$((per_package / per_core))

if [ "$cores" -gt "$packages" ]; then size=multi; else size=single; fi
if [ "$smt" -eq 1 ]; then
  smt_text="SMT enabled"
elif [ $threads_per_core -eq 1 ]; then
  smt_text="not SMT capable"
else
  smt_text="SMT disabled"
fi
plural=""
if [ "$packages" -gt 1 ]; then plural=s; fi

printf 'Quorvantel CPU Counting Utility 2.0\n\n'
printf 'This system is %s-core and %s.\n' "$size" "$smt_text"
printf 'Logical CPUs = %d, cores = %d, physical packages = %d\n' "$logical" "$cores" "$packages"
printf 'The Quorvantel Server will consider this system to have %d CPU%s.\n' "$packages" "$plural"
