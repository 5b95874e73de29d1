windows fail
cpuid 0 0x1 0 0x663 0 0 0
cpuid 8192 1 0 0 0 0 0
