# The example of profile/machine_profile.md: Intel, 2 cores x 2 threads, Windows 7. The
# relationship table counts; its cache record is skipped.
windows 6.1
record 3 0xF 0          # package
record 0 0x3 1          # core with SMT
record 0 0xC 1
record 2 0x1 1          # a cache record: skipped by the walk
affinity 0xF 0xF
cpuid * 0x0 0 0x0000000D 0x756E6547 0x6C65746E 0x49656E69
cpuid * 0x4 0 0x1C004121 0x01C0003F 0x0000003F 0
cpuid 0 0x1 0 0x000206A7 0x00100800 0 0x10000000
cpuid 1 0x1 0 0x000206A7 0x01100800 0 0x10000000
cpuid 2 0x1 0 0x000206A7 0x02100800 0 0x10000000
cpuid 3 0x1 0 0x000206A7 0x03100800 0 0x10000000
