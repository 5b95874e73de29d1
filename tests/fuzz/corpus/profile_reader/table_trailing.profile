windows 6.1
record 3 0x3 0
record 0 0x1 1
record 0 0x2 0
trailing 7
record 2 0x3 2
glpi absent
