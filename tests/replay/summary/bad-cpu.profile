# A recording spoilt by hand: line 5 names a processor beyond the format's 8191.
host db-01
date 2026-12-14T10:00:00Z
recorded linux
cpuid 9000 0x1 0 0 0 0 0
