# AMD-K8-SledgeHammer-2xOpteron-250: from hwloc's tests/hwloc/x86 data (BSD-3-Clause), commit 3b37b024, every processor
# truth: 2 logical, 2 cores, 2 packages, SMT off (the whole machine)
# truth of the first 32 (0..31): 2 logical, 2 cores, 2 packages, SMT off
# The statements below other than cpuid are the 32-bit view, as in ../machines/.
# os: the system's own view of each processor, from hwloc's expected topology:
# os: cpu 0 package 0 core 0
# os: cpu 1 package 1 core 1
windows 6.1
record 3 0x00000001 0
record 3 0x00000002 0
record 0 0x00000001 0
record 0 0x00000002 0
affinity 0x00000003 0x00000003
processors 2
# system view: GetLogicalProcessorInformationEx as Windows would give it for these
# system view: processor numbers (groups of 64, in number order), from the os lines
# system view: above, by tests/machines-whole/add_system_view.sh.
glpiex core 0 0 0:0x0000000000000001
glpiex core 0 0 0:0x0000000000000002
glpiex package 0:0x0000000000000001
glpiex package 0:0x0000000000000002
glpiex groups 1 1
glpiex group 0 2 2 0x0000000000000003
cpuid * 0x0 0 0x00000001 0x68747541 0x444D4163 0x69746E65
cpuid * 0x80000000 0 0x80000018 0x68747541 0x444D4163 0x69746E65
cpuid * 0x80000001 0 0x00000F5A 0x00000406 0x00000000 0xE1D3FBFF
cpuid * 0x80000008 0 0x00003028 0x00000000 0x00000000 0x00000000
cpuid 0 0x1 0 0x00000F5A 0x00000800 0x00000000 0x078BFBFF
cpuid 1 0x1 0 0x00000F5A 0x01000800 0x00000000 0x078BFBFF
