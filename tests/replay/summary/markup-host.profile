# A host name that is markup: the page shows it as text, and no element comes of it.
host <i>db&amp;"02"</i><script>document.title='x'</script>
date 2026-12-14T11:00:00Z
recorded linux
windows 6.1
record 3 0x3 0
record 0 0x3 1
affinity 0x3 0x3
cpuid * 0x0 0 0x0000000D 0x756E6547 0x6C65746E 0x49656E69
cpuid * 0x4 0 0x00004121 0x01C0003F 0x0000003F 0
cpuid 0 0x1 0 0x000206A7 0x00020800 0 0x10000000
cpuid 1 0x1 0 0x000206A7 0x01020800 0 0x10000000
