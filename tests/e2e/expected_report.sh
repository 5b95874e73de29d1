#!/usr/bin/env bash
# The report this machine should get from one counting method, worked out without qcpu's code.
# Prints the report with LF line ends.
#
#   expected_report.sh table [LSCPU DUMP]
#                                   the relationship table: the counts from lscpu (the online
#                                   processors 0 to 31, their cores and sockets), which reads
#                                   the same sysfs topology that the table is built from; SMT
#                                   capability from the raw CPUID values of the cpuid tool.
#                                   Of this machine, or of another one from the output of its
#                                   `lscpu -p=CPU,CORE,SOCKET` and its `cpuid -r` dump
#   expected_report.sh apic DUMP    the APIC identifiers: the counts that the identifiers in a
#                                   raw CPUID dump of every processor (`cpuid -r`) give when
#                                   split into their SMT, core and package fields, whatever
#                                   the machine really is. Processor 0 gives the quotient.
#   expected_report.sh counts table|apic LOGICAL CORES PACKAGES DUMP [SMT-SEEN]
#                                   the report that the method's classification gives for
#                                   those counts, with the quotient of the dump's processor 0;
#                                   for the table, SMT is seen (0 or 1) when LOGICAL > CORES
#                                   unless SMT-SEEN says otherwise
set -euo pipefail

# --- The raw CPUID values, as R[CPU,LEAF] = "EAX EBX ECX EDX" (sub-leaf 0).
declare -A R
read_dump() {  # read_dump FILE
  local cpu leaf regs
  while read -r cpu leaf regs; do
    R[$cpu,$leaf]=$regs
  # `cpuid -1 -r` heads its one processor "CPU:", `cpuid -r` each "CPU N:".
  done < <(awk '
    BEGIN { cpu = 0 }
    /^CPU:/ { cpu = 0; next }
    /^CPU [0-9]+:/ { cpu = $2 + 0; next }
    $1 ~ /^0x/ && $2 == "0x00:" {
      line = cpu " " $1
      for (i = 3; i <= NF; i++) { split($i, kv, "="); line = line " " kv[2] }
      print line
    }' "$1")
}
reg() {  # reg CPU LEAF eax|ebx|ecx|edx
  local eax ebx ecx edx
  read -r eax ebx ecx edx <<<"${R[$1,$2]:-0 0 0 0}"
  case $3 in
    eax) echo $((eax)) ;;
    ebx) echo $((ebx)) ;;
    ecx) echo $((ecx)) ;;
    edx) echo $((edx)) ;;
  esac
}

# --- The CPUID counts of one processor, as the vendors document them.
is_intel() {
  [ "$(reg "$1" 0x00000000 ebx)" -eq $((0x756E6547)) ] &&
    [ "$(reg "$1" 0x00000000 edx)" -eq $((0x49656E69)) ] &&
    [ "$(reg "$1" 0x00000000 ecx)" -eq $((0x6C65746E)) ]
}
is_amd() {
  [ "$(reg "$1" 0x00000000 ebx)" -eq $((0x68747541)) ] &&
    [ "$(reg "$1" 0x00000000 edx)" -eq $((0x69746E65)) ] &&
    [ "$(reg "$1" 0x00000000 ecx)" -eq $((0x444D4163)) ]
}
cores_per_package() {  # leaf 0x80000008 ECX[7:0] + 1 (AMD), leaf 4 EAX[31:26] + 1 (Intel, HTT)
  local cpu=$1
  if is_amd "$cpu"; then
    if [ "$(reg "$cpu" 0x80000000 eax)" -ge $((0x80000008)) ]; then
      echo $((($(reg "$cpu" 0x80000008 ecx) & 0xFF) + 1))
      return
    fi
  elif is_intel "$cpu" && [ $((($(reg "$cpu" 0x00000001 edx) >> 28) & 1)) -eq 1 ] &&
    [ "$(reg "$cpu" 0x00000000 eax)" -ge 4 ]; then
    echo $((($(reg "$cpu" 0x00000004 eax) >> 26) + 1))
    return
  fi
  echo 1
}
logical_per_package() {  # leaf 1 EBX[23:16]; 1 on Intel without HTT
  local cpu=$1
  if is_intel "$cpu" && [ $((($(reg "$cpu" 0x00000001 edx) >> 28) & 1)) -eq 0 ]; then
    echo 1
  else
    echo $((($(reg "$cpu" 0x00000001 ebx) >> 16) & 0xFF))
  fi
}
threads_per_core() { echo $(($(logical_per_package "$1") / $(cores_per_package "$1"))); }

print_report() {  # print_report LOGICAL CORES PACKAGES SMT-TEXT
  local size=single plural=""
  [ "$2" -gt "$3" ] && size=multi
  [ "$3" -gt 1 ] && plural=s
  printf 'Quorvantel CPU Counting Utility 2.0\n\n'
  printf 'This system is %s-core and %s.\n' "$size" "$4"
  printf 'Logical CPUs = %d, cores = %d, physical packages = %d\n' "$1" "$2" "$3"
  printf 'The Quorvantel Server will consider this system to have %d CPU%s.\n' "$3" "$plural"
}

# The table's SMT line: a core shared by two processors speaks first, then the quotient.
smt_text() {  # smt_text SMT-SEEN THREADS-PER-CORE
  if [ "$1" -eq 1 ]; then
    echo "SMT enabled"
  elif [ "$2" -eq 1 ]; then
    echo "not SMT capable"
  else
    echo "SMT disabled"
  fi
}

table() {  # table [LSCPU DUMP]
  local logical cores packages smt dump
  # logical cores packages smt-seen, over processors 0..31.
  read -r logical cores packages smt < <(if [ $# -eq 2 ]; then cat "$1"; else lscpu -p=CPU,CORE,SOCKET; fi | awk -F, '
    /^#/ || $1 >= 32 { next }
    { logical++; core[$3 "," $2]++; socket[$3] = 1 }
    END {
      for (c in core) { cores++; if (core[c] >= 2) smt = 1 }
      for (s in socket) packages++
      print logical + 0, cores + 0, packages + 0, smt + 0
    }')
  if [ $# -eq 2 ]; then
    read_dump "$2"
  else
    dump=$(mktemp)
    cpuid -1 -r >"$dump"
    read_dump "$dump"
    rm -f "$dump"
  fi
  print_report "$logical" "$cores" "$packages" "$(smt_text "$smt" "$(threads_per_core 0)")"
}

# Bits needed for the values 0..n-1; 0 for n of 0 or 1.
width() {
  local n=$1 w=0 v
  if [ "$n" -gt 1 ]; then
    for ((v = n - 1; v != 0; v >>= 1)); do w=$((w + 1)); done
  fi
  echo "$w"
}
# The bits of an 8-bit identifier at and above bit w.
above() { if [ "$1" -ge 8 ]; then echo 0; else echo $(((0xFF << $1) & 0xFF)); fi; }

apic() {
  read_dump "$1"
  local cpus=() cpu
  for key in "${!R[@]}"; do
    [ "${key#*,}" = 0x00000001 ] || continue
    cpu=${key%,*}
    [ "$cpu" -lt 32 ] && cpus+=("$cpu")
  done
  mapfile -t cpus < <(printf '%s\n' "${cpus[@]}" | sort -n)
  local n=${#cpus[@]}
  [ "$n" -gt 0 ] || { echo "no processor in the dump $1" >&2; exit 1; }

  # Families 4 and 5, and family 6 up to model 0xB: one logical processor per package.
  local eax family model16
  eax=$(reg "${cpus[0]}" 0x00000001 eax)
  family=$((((eax >> 8) & 0xF) + ((eax >> 20) & 0xFF)))
  model16=$(((((eax >> 16) & 0xF) << 8) | (((eax >> 4) & 0xF) << 4)))
  if [ $family -eq 4 ] || [ $family -eq 5 ] || { [ $family -eq 6 ] && [ $model16 -le $((0xB0)) ]; }; then
    print_report "$n" "$n" "$n" "not SMT capable"
    return
  fi

  local tpc smt_width
  tpc=$(threads_per_core "${cpus[0]}")
  smt_width=$(width "$tpc")
  declare -A package_fields=() core_keys=()
  local id core_width package_shift package core
  for cpu in "${cpus[@]}"; do
    id=$((($(reg "$cpu" 0x00000001 ebx) >> 24) & 0xFF))
    core_width=$(width $(($(cores_per_package "$cpu") & 0xFF)))
    package_shift=$(width "$(logical_per_package "$cpu")")
    package=$((id & $(above "$package_shift")))
    core=$((id & ($(above $((smt_width + core_width))) ^ $(above "$smt_width"))))
    package_fields[$package]=1
    core_keys[$((package | core))]=1
  done
  local ncores=${#core_keys[@]} npackages=${#package_fields[@]}
  if [ "$n" -lt 2 ]; then ncores=1 npackages=1; fi
  print_report "$n" "$ncores" "$npackages" "$(apic_smt_text "$n" "$ncores" "$tpc")"
}

# The identifiers' SMT line: here the quotient speaks first, a quotient of 1 is "not SMT
# capable" whatever was counted.
apic_smt_text() {  # apic_smt_text LOGICAL CORES THREADS-PER-CORE
  if [ "$3" -eq 1 ]; then
    echo "not SMT capable"
  elif [ "$1" -gt "$2" ]; then
    echo "SMT enabled"
  else
    echo "SMT disabled"
  fi
}

counts() {  # counts table|apic LOGICAL CORES PACKAGES DUMP [SMT-SEEN]
  local method=$1 logical=$2 cores=$3 packages=$4 tpc
  read_dump "$5"
  tpc=$(threads_per_core 0)
  if [ "$method" = table ]; then
    local seen=${6:-$((logical > cores))}
    print_report "$logical" "$cores" "$packages" "$(smt_text "$seen" "$tpc")"
  else
    print_report "$logical" "$cores" "$packages" "$(apic_smt_text "$logical" "$cores" "$tpc")"
  fi
}

case ${1:-} in
  table) shift; table "$@" ;;
  apic) apic "${2:?apic needs a dump of cpuid -r}" ;;
  counts) shift; counts "$@" ;;
  *)
    echo "usage: expected_report.sh table [LSCPU DUMP] | apic DUMP | counts table|apic L C P DUMP [SMT-SEEN]" >&2
    exit 2
    ;;
esac
