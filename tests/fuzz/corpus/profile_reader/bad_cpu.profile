windows fail
cpuid 0 0x1 0 0x663 0 0 0
cpuid 40 1 0 0 0 0 0
