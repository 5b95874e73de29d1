# A server on the metal, made by hand from hyperv-root.profile without its hypervisor: the
# system runs 4 logical processors (2 cores x 2 threads) in one package, while the firmware
# lists two populated sockets, the second processor "Idle" as Dell's firmware marks a running
# one; an inventory counts 2 processors where the server counts 1.
format 2
host DB-METAL-01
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
cpuid 0 0x1 0 0x000206A7 0x00100800 0x00000000 0x10000000
cpuid 1 0x1 0 0x000206A7 0x01100800 0x00000000 0x10000000
cpuid 2 0x1 0 0x000206A7 0x02100800 0x00000000 0x10000000
cpuid 3 0x1 0 0x000206A7 0x03100800 0x00000000 0x10000000
smbios 3.2
smbios system 4c4c4544-0042-3510-8052-b4c04f4a4e33 Dell%20Inc. PowerEdge%20R720
smbios socket 3 65 2 2 4 4 CPU%201 Intel(R)%20Xeon(R)%20CPU%20E5-2637
smbios socket 3 68 2 2 4 4 CPU%202 Intel(R)%20Xeon(R)%20CPU%20E5-2637
end 24
