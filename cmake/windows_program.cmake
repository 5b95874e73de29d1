# Link settings of the shipped 32-bit Windows programs: a console program for Windows XP and
# later (OS and subsystem version 5.1), dynamic base, NX compatible, the C++ runtime linked in
# so that only KERNEL32.dll and msvcrt.dll are imported, and stripped. The programs are
# reproducible: no time stamp in the PE header (so its checksum is a function of the bytes
# alone) and no path of the source or build folder in them.
enable_language(RC)

# Small programs: optimised for size, each function and datum in a section of its own so that
# the linker drops what is not used, and no unwind tables for code that never throws.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
add_compile_options(-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables)
# Any file name that the compiler writes (__FILE__, debug information) is relative to the tree.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)

function(qcpu_windows_program target)
  target_link_options(${target} PRIVATE
    -municode
    -static-libgcc
    -static-libstdc++
    -s
    -Wl,--gc-sections
    -Wl,--subsystem,console:5.1
    -Wl,--major-os-version,5
    -Wl,--minor-os-version,1
    -Wl,--dynamicbase
    -Wl,--nxcompat
    -Wl,--no-insert-timestamp)
endfunction()
