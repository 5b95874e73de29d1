# Windows 7 whose relationship service fails with error 87 (invalid parameter), with the
# process on processor 0 of 2 and the widening of its affinity refused: neither method gives
# a result, and the plain processor count is reported.
windows 6.1
glpi error 87
affinity 0x1 0x3
widen fail
processors 2
cpuid * 0x0 0 0x0000000D 0x756E6547 0x6C65746E 0x49656E69
cpuid * 0x1 0 0x000206A7 0x00020800 0 0x10000000
