# Intel, one package of 4 cores x 2 threads whose APIC identifiers skip from 3 to 8 (0 to 3,
# then 8 to 11), as Windows XP with the process on processor 0 alone: the process is widened
# for the visit. Leaf 1 EBX[23:16] says 8 logical processors per package, so the package
# field starts at bit 3 and identifiers 8 to 11 read as a second package: 2 CPUs.
windows 5.1
affinity 0x01 0xFF
cpuid * 0x0 0 0x0000000B 0x756E6547 0x6C65746E 0x49656E69
cpuid * 0x4 0 0x0C004121 0x01C0003F 0x0000003F 0
cpuid 0 0x1 0 0x000206A7 0x00080800 0 0x10000000
cpuid 1 0x1 0 0x000206A7 0x01080800 0 0x10000000
cpuid 2 0x1 0 0x000206A7 0x02080800 0 0x10000000
cpuid 3 0x1 0 0x000206A7 0x03080800 0 0x10000000
cpuid 4 0x1 0 0x000206A7 0x08080800 0 0x10000000
cpuid 5 0x1 0 0x000206A7 0x09080800 0 0x10000000
cpuid 6 0x1 0 0x000206A7 0x0A080800 0 0x10000000
cpuid 7 0x1 0 0x000206A7 0x0B080800 0 0x10000000
