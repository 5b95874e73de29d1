# Link settings of the Windows programs: a console program for Windows XP and later, dynamic
# base, NX compatible, the C++ runtime linked in so that only KERNEL32.dll and msvcrt.dll are
# imported, and stripped. The 32-bit programs ask for OS and subsystem version 5.1 (Windows
# XP); the 64-bit twin for 5.2, the first 64-bit Windows. The programs are reproducible: no
# time stamp in the PE header (so its checksum is a function of the bytes alone) and no path
# of the source or build folder in them.
enable_language(RC)

# Small programs: optimised for size, each function and datum in a section of its own so that
# the linker drops what is not used.
set(CMAKE_CXX_FLAGS_RELEASE "-Os -DNDEBUG")
add_compile_options(-ffunction-sections -fdata-sections)
# Any file name that the compiler writes (__FILE__, debug information) is relative to the tree.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QCPU_WINDOWS_VERSION 5.2)
else()
  # No unwind tables for code that never throws. (64-bit Windows unwinds through them, so the
  # twin keeps its own.)
  add_compile_options(-fno-asynchronous-unwind-tables)
  set(QCPU_WINDOWS_VERSION 5.1)
endif()
string(REPLACE "." ";" QCPU_WINDOWS_VERSION_PARTS ${QCPU_WINDOWS_VERSION})
list(GET QCPU_WINDOWS_VERSION_PARTS 0 QCPU_WINDOWS_MAJOR)
list(GET QCPU_WINDOWS_VERSION_PARTS 1 QCPU_WINDOWS_MINOR)

function(qcpu_windows_program target)
  target_link_options(${target} PRIVATE
    -municode
    -static-libgcc
    -static-libstdc++
    -s
    -Wl,--gc-sections
    -Wl,--subsystem,console:${QCPU_WINDOWS_VERSION}
    -Wl,--major-os-version,${QCPU_WINDOWS_MAJOR}
    -Wl,--minor-os-version,${QCPU_WINDOWS_MINOR}
    -Wl,--dynamicbase
    -Wl,--nxcompat
    -Wl,--no-insert-timestamp)
endfunction()
