# A Windows host with the Hyper-V role, made by hand from table.profile: the root partition
# runs on 4 virtual processors (2 cores x 2 threads), all in the first of the machine's two
# packages, as when the root is given fewer processors than the machine has; the firmware
# lists both sockets. Leaf 0x40000003 EBX[0] (CreatePartitions) says that it is the root.
format 2
host HV-HOST-01
date 2026-12-14T09:00:00Z
recorded windows
windows 6.1
record 3 0xF 0          # package
record 0 0x3 1          # core with SMT
record 0 0xC 1
affinity 0xF 0xF
glpiex core 1 0 0:0x0000000000000003
glpiex core 1 0 0:0x000000000000000C
glpiex package 0:0x000000000000000F
glpiex groups 1 1
glpiex group 0 4 4 0x000000000000000F
cpuid * 0x0 0 0x0000000D 0x756E6547 0x6C65746E 0x49656E69
cpuid * 0x4 0 0x1C004121 0x01C0003F 0x0000003F 0
cpuid 0 0x1 0 0x000206A7 0x00100800 0x80000000 0x10000000
cpuid 1 0x1 0 0x000206A7 0x01100800 0x80000000 0x10000000
cpuid 2 0x1 0 0x000206A7 0x02100800 0x80000000 0x10000000
cpuid 3 0x1 0 0x000206A7 0x03100800 0x80000000 0x10000000
cpuid * 0x40000000 0 0x40000006 0x7263694D 0x666F736F 0x76482074
cpuid * 0x40000003 0 0 0x00002BB9 0 0
smbios 3.2
smbios system 4c4c4544-0042-3510-8052-b4c04f4a4e32 Dell%20Inc. PowerEdge%20R720
smbios socket 3 65 2 2 4 4 CPU%201 Intel(R)%20Xeon(R)%20CPU%20E5-2637
smbios socket 3 65 2 2 4 4 CPU%202 Intel(R)%20Xeon(R)%20CPU%20E5-2637
end 26
