# Intel-Core-2xXeon-E5345: from hwloc's tests/hwloc/x86 data (BSD-3-Clause), commit 3b37b024, every processor
# truth: 8 logical, 8 cores, 2 packages, SMT off (the whole machine)
# truth of the first 32 (0..31): 8 logical, 8 cores, 2 packages, SMT off
# The statements below other than cpuid are the 32-bit view, as in ../machines/.
# os: the system's own view of each processor, from hwloc's expected topology:
# os: cpu 0 package 0 core 0
# os: cpu 1 package 1 core 1
# os: cpu 2 package 0 core 2
# os: cpu 3 package 1 core 3
# os: cpu 4 package 0 core 4
# os: cpu 5 package 1 core 5
# os: cpu 6 package 0 core 6
# os: cpu 7 package 1 core 7
windows 6.1
record 3 0x00000055 0
record 3 0x000000AA 0
record 0 0x00000001 0
record 0 0x00000002 0
record 0 0x00000004 0
record 0 0x00000008 0
record 0 0x00000010 0
record 0 0x00000020 0
record 0 0x00000040 0
record 0 0x00000080 0
affinity 0x000000FF 0x000000FF
processors 8
# system view: GetLogicalProcessorInformationEx as Windows would give it for these
# system view: processor numbers (groups of 64, in number order), from the os lines
# system view: above, by tests/machines-whole/add_system_view.sh.
glpiex core 0 0 0:0x0000000000000001
glpiex core 0 0 0:0x0000000000000002
glpiex core 0 0 0:0x0000000000000004
glpiex core 0 0 0:0x0000000000000008
glpiex core 0 0 0:0x0000000000000010
glpiex core 0 0 0:0x0000000000000020
glpiex core 0 0 0:0x0000000000000040
glpiex core 0 0 0:0x0000000000000080
glpiex package 0:0x0000000000000055
glpiex package 0:0x00000000000000AA
glpiex groups 1 1
glpiex group 0 8 8 0x00000000000000FF
cpuid * 0x0 0 0x0000000A 0x756E6547 0x6C65746E 0x49656E69
cpuid * 0x4 0 0x0C000121 0x01C0003F 0x0000003F 0x00000001
cpuid * 0x4 1 0x0C000122 0x01C0003F 0x0000003F 0x00000001
cpuid * 0x4 2 0x0C004143 0x03C0003F 0x00000FFF 0x00000001
cpuid * 0x4 3 0x00000000 0x00000000 0x00000000 0x00000000
cpuid * 0x80000000 0 0x80000008 0x00000000 0x00000000 0x00000000
cpuid * 0x80000001 0 0x00000000 0x00000000 0x00000001 0x20100800
cpuid * 0x80000008 0 0x00003024 0x00000000 0x00000000 0x00000000
cpuid 0 0x1 0 0x000006F7 0x00040800 0x0004E3BD 0xBFEBFBFF
cpuid 1 0x1 0 0x000006F7 0x04040800 0x0004E3BD 0xBFEBFBFF
cpuid 2 0x1 0 0x000006F7 0x02040800 0x0004E3BD 0xBFEBFBFF
cpuid 3 0x1 0 0x000006F7 0x06040800 0x0004E3BD 0xBFEBFBFF
cpuid 4 0x1 0 0x000006F7 0x01040800 0x0004E3BD 0xBFEBFBFF
cpuid 5 0x1 0 0x000006F7 0x05040800 0x0004E3BD 0xBFEBFBFF
cpuid 6 0x1 0 0x000006F7 0x03040800 0x0004E3BD 0xBFEBFBFF
cpuid 7 0x1 0 0x000006F7 0x07040800 0x0004E3BD 0xBFEBFBFF
