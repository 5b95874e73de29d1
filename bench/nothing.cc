// The do-nothing program that qcpu.exe is measured against: the same toolchain and link settings
// (a wide-character console program, as qcpu.exe is), and no work at all.
int wmain() { return 0; }
