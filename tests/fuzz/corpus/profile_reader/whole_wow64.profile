glpiex masks 32
glpiex core 1 0 0:0x00000003
glpiex package 0:0xFFFFFFFF
glpiex groups 1 1
glpiex group 0 64 64 0xFFFFFFFF
cpuid 0 0x1 0 0 0 0 0
