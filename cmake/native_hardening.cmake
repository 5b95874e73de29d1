# Hardening of the native programs, as Debian builds its packages: a stack protector,
# relocations made read-only (relro) once they are all bound at start-up (bindnow), and in an
# optimised build glibc's checked copies of its string, memory and stdio functions
# (_FORTIFY_SOURCE, which needs the optimiser). A sanitizer build checks those calls itself, so
# it goes without them. (Linked statically, qcpu binds nothing at start-up: the link options
# cost it nothing.)
add_compile_options(-fstack-protector-strong)
add_link_options(-Wl,-z,relro -Wl,-z,now)
if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  # Undefined first: some compilers define it by default, at another level.
  set(QCPU_OPTIMISED $<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>)
  add_compile_options($<${QCPU_OPTIMISED}:-U_FORTIFY_SOURCE> $<${QCPU_OPTIMISED}:-D_FORTIFY_SOURCE=2>)
endif()
