# AMD-K10-Istanbul-8xOpteron-8439SE: from hwloc's tests/hwloc/x86 data (BSD-3-Clause), commit 3b37b024, every processor
# truth: 48 logical, 48 cores, 8 packages, SMT off (the whole machine)
# truth of the first 32 (0..31): 32 logical, 32 cores, 8 packages, SMT off
# The statements below other than cpuid are the 32-bit view, as in ../machines/.
# os: the system's own view of each processor, from hwloc's expected topology:
# os: cpu 0 package 0 core 0
# os: cpu 1 package 1 core 1
# os: cpu 2 package 2 core 2
# os: cpu 3 package 3 core 3
# os: cpu 4 package 4 core 4
# os: cpu 5 package 5 core 5
# os: cpu 6 package 6 core 6
# os: cpu 7 package 7 core 7
# os: cpu 8 package 0 core 8
# os: cpu 9 package 1 core 9
# os: cpu 10 package 2 core 10
# os: cpu 11 package 3 core 11
# os: cpu 12 package 4 core 12
# os: cpu 13 package 5 core 13
# os: cpu 14 package 6 core 14
# os: cpu 15 package 7 core 15
# os: cpu 16 package 0 core 16
# os: cpu 17 package 1 core 17
# os: cpu 18 package 2 core 18
# os: cpu 19 package 3 core 19
# os: cpu 20 package 4 core 20
# os: cpu 21 package 5 core 21
# os: cpu 22 package 6 core 22
# os: cpu 23 package 7 core 23
# os: cpu 24 package 0 core 24
# os: cpu 25 package 1 core 25
# os: cpu 26 package 2 core 26
# os: cpu 27 package 3 core 27
# os: cpu 28 package 4 core 28
# os: cpu 29 package 5 core 29
# os: cpu 30 package 6 core 30
# os: cpu 31 package 7 core 31
# os: cpu 32 package 0 core 32
# os: cpu 33 package 1 core 33
# os: cpu 34 package 2 core 34
# os: cpu 35 package 3 core 35
# os: cpu 36 package 4 core 36
# os: cpu 37 package 5 core 37
# os: cpu 38 package 6 core 38
# os: cpu 39 package 7 core 39
# os: cpu 40 package 0 core 40
# os: cpu 41 package 1 core 41
# os: cpu 42 package 2 core 42
# os: cpu 43 package 3 core 43
# os: cpu 44 package 4 core 44
# os: cpu 45 package 5 core 45
# os: cpu 46 package 6 core 46
# os: cpu 47 package 7 core 47
windows 6.1
record 3 0x01010101 0
record 3 0x02020202 0
record 3 0x04040404 0
record 3 0x08080808 0
record 3 0x10101010 0
record 3 0x20202020 0
record 3 0x40404040 0
record 3 0x80808080 0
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
record 0 0x01000000 0
record 0 0x02000000 0
record 0 0x04000000 0
record 0 0x08000000 0
record 0 0x10000000 0
record 0 0x20000000 0
record 0 0x40000000 0
record 0 0x80000000 0
affinity 0xFFFFFFFF 0xFFFFFFFF
processors 32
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
glpiex core 0 0 0:0x0000000001000000
glpiex core 0 0 0:0x0000000002000000
glpiex core 0 0 0:0x0000000004000000
glpiex core 0 0 0:0x0000000008000000
glpiex core 0 0 0:0x0000000010000000
glpiex core 0 0 0:0x0000000020000000
glpiex core 0 0 0:0x0000000040000000
glpiex core 0 0 0:0x0000000080000000
glpiex core 0 0 0:0x0000000100000000
glpiex core 0 0 0:0x0000000200000000
glpiex core 0 0 0:0x0000000400000000
glpiex core 0 0 0:0x0000000800000000
glpiex core 0 0 0:0x0000001000000000
glpiex core 0 0 0:0x0000002000000000
glpiex core 0 0 0:0x0000004000000000
glpiex core 0 0 0:0x0000008000000000
glpiex core 0 0 0:0x0000010000000000
glpiex core 0 0 0:0x0000020000000000
glpiex core 0 0 0:0x0000040000000000
glpiex core 0 0 0:0x0000080000000000
glpiex core 0 0 0:0x0000100000000000
glpiex core 0 0 0:0x0000200000000000
glpiex core 0 0 0:0x0000400000000000
glpiex core 0 0 0:0x0000800000000000
glpiex package 0:0x0000010101010101
glpiex package 0:0x0000020202020202
glpiex package 0:0x0000040404040404
glpiex package 0:0x0000080808080808
glpiex package 0:0x0000101010101010
glpiex package 0:0x0000202020202020
glpiex package 0:0x0000404040404040
glpiex package 0:0x0000808080808080
glpiex groups 1 1
glpiex group 0 48 48 0x0000FFFFFFFFFFFF
cpuid * 0x0 0 0x00000005 0x68747541 0x444D4163 0x69746E65
cpuid * 0x4 0 0x00000000 0x00000000 0x00000000 0x00000000
cpuid * 0x80000000 0 0x8000001B 0x68747541 0x444D4163 0x69746E65
cpuid * 0x80000001 0 0x00100F80 0x00000270 0x000037FF 0xEFC3FBFF
cpuid * 0x80000008 0 0x00003030 0x00000000 0x00003005 0x00000000
cpuid 0 0x1 0 0x00100F80 0x00060800 0x00802009 0x178BFBFF
cpuid 1 0x1 0 0x00100F80 0x08060800 0x00802009 0x178BFBFF
cpuid 2 0x1 0 0x00100F80 0x10060800 0x00802009 0x178BFBFF
cpuid 3 0x1 0 0x00100F80 0x18060800 0x00802009 0x178BFBFF
cpuid 4 0x1 0 0x00100F80 0x20060800 0x00802009 0x178BFBFF
cpuid 5 0x1 0 0x00100F80 0x28060800 0x00802009 0x178BFBFF
cpuid 6 0x1 0 0x00100F80 0x30060800 0x00802009 0x178BFBFF
cpuid 7 0x1 0 0x00100F80 0x38060800 0x00802009 0x178BFBFF
cpuid 8 0x1 0 0x00100F80 0x01060800 0x00802009 0x178BFBFF
cpuid 9 0x1 0 0x00100F80 0x09060800 0x00802009 0x178BFBFF
cpuid 10 0x1 0 0x00100F80 0x11060800 0x00802009 0x178BFBFF
cpuid 11 0x1 0 0x00100F80 0x19060800 0x00802009 0x178BFBFF
cpuid 12 0x1 0 0x00100F80 0x21060800 0x00802009 0x178BFBFF
cpuid 13 0x1 0 0x00100F80 0x29060800 0x00802009 0x178BFBFF
cpuid 14 0x1 0 0x00100F80 0x31060800 0x00802009 0x178BFBFF
cpuid 15 0x1 0 0x00100F80 0x39060800 0x00802009 0x178BFBFF
cpuid 16 0x1 0 0x00100F80 0x02060800 0x00802009 0x178BFBFF
cpuid 17 0x1 0 0x00100F80 0x0A060800 0x00802009 0x178BFBFF
cpuid 18 0x1 0 0x00100F80 0x12060800 0x00802009 0x178BFBFF
cpuid 19 0x1 0 0x00100F80 0x1A060800 0x00802009 0x178BFBFF
cpuid 20 0x1 0 0x00100F80 0x22060800 0x00802009 0x178BFBFF
cpuid 21 0x1 0 0x00100F80 0x2A060800 0x00802009 0x178BFBFF
cpuid 22 0x1 0 0x00100F80 0x32060800 0x00802009 0x178BFBFF
cpuid 23 0x1 0 0x00100F80 0x3A060800 0x00802009 0x178BFBFF
cpuid 24 0x1 0 0x00100F80 0x03060800 0x00802009 0x178BFBFF
cpuid 25 0x1 0 0x00100F80 0x0B060800 0x00802009 0x178BFBFF
cpuid 26 0x1 0 0x00100F80 0x13060800 0x00802009 0x178BFBFF
cpuid 27 0x1 0 0x00100F80 0x1B060800 0x00802009 0x178BFBFF
cpuid 28 0x1 0 0x00100F80 0x23060800 0x00802009 0x178BFBFF
cpuid 29 0x1 0 0x00100F80 0x2B060800 0x00802009 0x178BFBFF
cpuid 30 0x1 0 0x00100F80 0x33060800 0x00802009 0x178BFBFF
cpuid 31 0x1 0 0x00100F80 0x3B060800 0x00802009 0x178BFBFF
cpuid 32 0x1 0 0x00100F80 0x04060800 0x00802009 0x178BFBFF
cpuid 33 0x1 0 0x00100F80 0x0C060800 0x00802009 0x178BFBFF
cpuid 34 0x1 0 0x00100F80 0x14060800 0x00802009 0x178BFBFF
cpuid 35 0x1 0 0x00100F80 0x1C060800 0x00802009 0x178BFBFF
cpuid 36 0x1 0 0x00100F80 0x24060800 0x00802009 0x178BFBFF
cpuid 37 0x1 0 0x00100F80 0x2C060800 0x00802009 0x178BFBFF
cpuid 38 0x1 0 0x00100F80 0x34060800 0x00802009 0x178BFBFF
cpuid 39 0x1 0 0x00100F80 0x3C060800 0x00802009 0x178BFBFF
cpuid 40 0x1 0 0x00100F80 0x05060800 0x00802009 0x178BFBFF
cpuid 41 0x1 0 0x00100F80 0x0D060800 0x00802009 0x178BFBFF
cpuid 42 0x1 0 0x00100F80 0x15060800 0x00802009 0x178BFBFF
cpuid 43 0x1 0 0x00100F80 0x1D060800 0x00802009 0x178BFBFF
cpuid 44 0x1 0 0x00100F80 0x25060800 0x00802009 0x178BFBFF
cpuid 45 0x1 0 0x00100F80 0x2D060800 0x00802009 0x178BFBFF
cpuid 46 0x1 0 0x00100F80 0x35060800 0x00802009 0x178BFBFF
cpuid 47 0x1 0 0x00100F80 0x3D060800 0x00802009 0x178BFBFF
