# AMD-K10-MagnyCours-2xOpteron-6164HE: from hwloc's tests/hwloc/x86 data (BSD-3-Clause), commit 3b37b024, every processor
# truth: 24 logical, 24 cores, 2 packages, SMT off (the whole machine)
# truth of the first 32 (0..31): 24 logical, 24 cores, 2 packages, SMT off
# The statements below other than cpuid are the 32-bit view, as in ../machines/.
# os: the system's own view of each processor, from hwloc's expected topology:
# os: cpu 0 package 0 core 0
# os: cpu 1 package 0 core 1
# os: cpu 2 package 0 core 2
# os: cpu 3 package 0 core 3
# os: cpu 4 package 0 core 4
# os: cpu 5 package 0 core 5
# os: cpu 6 package 0 core 6
# os: cpu 7 package 0 core 7
# os: cpu 8 package 0 core 8
# os: cpu 9 package 0 core 9
# os: cpu 10 package 0 core 10
# os: cpu 11 package 0 core 11
# os: cpu 12 package 1 core 12
# os: cpu 13 package 1 core 13
# os: cpu 14 package 1 core 14
# os: cpu 15 package 1 core 15
# os: cpu 16 package 1 core 16
# os: cpu 17 package 1 core 17
# os: cpu 18 package 1 core 18
# os: cpu 19 package 1 core 19
# os: cpu 20 package 1 core 20
# os: cpu 21 package 1 core 21
# os: cpu 22 package 1 core 22
# os: cpu 23 package 1 core 23
windows 6.1
record 3 0x00000FFF 0
record 3 0x00FFF000 0
record 0 0x00000001 0
record 0 0x00000002 0
record 0 0x00000004 0
record 0 0x00000008 0
record 0 0x00000010 0
record 0 0x00000020 0
record 0 0x00000040 0
record 0 0x00000080 0
record 0 0x00000100 0
record 0 0x00000200 0
record 0 0x00000400 0
record 0 0x00000800 0
record 0 0x00001000 0
record 0 0x00002000 0
record 0 0x00004000 0
record 0 0x00008000 0
record 0 0x00010000 0
record 0 0x00020000 0
record 0 0x00040000 0
record 0 0x00080000 0
record 0 0x00100000 0
record 0 0x00200000 0
record 0 0x00400000 0
record 0 0x00800000 0
affinity 0x00FFFFFF 0x00FFFFFF
processors 24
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
glpiex core 0 0 0:0x0000000000000100
glpiex core 0 0 0:0x0000000000000200
glpiex core 0 0 0:0x0000000000000400
glpiex core 0 0 0:0x0000000000000800
glpiex core 0 0 0:0x0000000000001000
glpiex core 0 0 0:0x0000000000002000
glpiex core 0 0 0:0x0000000000004000
glpiex core 0 0 0:0x0000000000008000
glpiex core 0 0 0:0x0000000000010000
glpiex core 0 0 0:0x0000000000020000
glpiex core 0 0 0:0x0000000000040000
glpiex core 0 0 0:0x0000000000080000
glpiex core 0 0 0:0x0000000000100000
glpiex core 0 0 0:0x0000000000200000
glpiex core 0 0 0:0x0000000000400000
glpiex core 0 0 0:0x0000000000800000
glpiex package 0:0x0000000000000FFF
glpiex package 0:0x0000000000FFF000
glpiex groups 1 1
glpiex group 0 24 24 0x0000000000FFFFFF
cpuid * 0x0 0 0x00000005 0x68747541 0x444D4163 0x69746E65
cpuid * 0x4 0 0x00000000 0x00000000 0x00000000 0x00000000
cpuid * 0x80000000 0 0x8000001B 0x68747541 0x444D4163 0x69746E65
cpuid * 0x80000001 0 0x00100F91 0x30000410 0x000837FF 0xEFD3FBFF
cpuid * 0x80000008 0 0x00003030 0x00000000 0x0000400B 0x00000000
cpuid 0 0x1 0 0x00100F91 0x000C0800 0x00802009 0x178BFBFF
cpuid 1 0x1 0 0x00100F91 0x010C0800 0x00802009 0x178BFBFF
cpuid 2 0x1 0 0x00100F91 0x020C0800 0x00802009 0x178BFBFF
cpuid 3 0x1 0 0x00100F91 0x030C0800 0x00802009 0x178BFBFF
cpuid 4 0x1 0 0x00100F91 0x040C0800 0x00802009 0x178BFBFF
cpuid 5 0x1 0 0x00100F91 0x050C0800 0x00802009 0x178BFBFF
cpuid 6 0x1 0 0x00100F91 0x060C0800 0x00802009 0x178BFBFF
cpuid 7 0x1 0 0x00100F91 0x070C0800 0x00802009 0x178BFBFF
cpuid 8 0x1 0 0x00100F91 0x080C0800 0x00802009 0x178BFBFF
cpuid 9 0x1 0 0x00100F91 0x090C0800 0x00802009 0x178BFBFF
cpuid 10 0x1 0 0x00100F91 0x0A0C0800 0x00802009 0x178BFBFF
cpuid 11 0x1 0 0x00100F91 0x0B0C0800 0x00802009 0x178BFBFF
cpuid 12 0x1 0 0x00100F91 0x100C0800 0x00802009 0x178BFBFF
cpuid 13 0x1 0 0x00100F91 0x110C0800 0x00802009 0x178BFBFF
cpuid 14 0x1 0 0x00100F91 0x120C0800 0x00802009 0x178BFBFF
cpuid 15 0x1 0 0x00100F91 0x130C0800 0x00802009 0x178BFBFF
cpuid 16 0x1 0 0x00100F91 0x140C0800 0x00802009 0x178BFBFF
cpuid 17 0x1 0 0x00100F91 0x150C0800 0x00802009 0x178BFBFF
cpuid 18 0x1 0 0x00100F91 0x160C0800 0x00802009 0x178BFBFF
cpuid 19 0x1 0 0x00100F91 0x170C0800 0x00802009 0x178BFBFF
cpuid 20 0x1 0 0x00100F91 0x180C0800 0x00802009 0x178BFBFF
cpuid 21 0x1 0 0x00100F91 0x190C0800 0x00802009 0x178BFBFF
cpuid 22 0x1 0 0x00100F91 0x1A0C0800 0x00802009 0x178BFBFF
cpuid 23 0x1 0 0x00100F91 0x1B0C0800 0x00802009 0x178BFBFF
