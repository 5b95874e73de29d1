glpiex absent
windows 6.0
cpuid 33 0x4 1 0x1 0 0 0
