windows 6.0
kernel32 absent
glpi error 5
affinity fail
processors 3
widen fail
