# The 64-bit twin of the Windows programs (PE32+, x86-64): the same sources, run under Wine
# where the kernel runs no 32-bit program.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QCPU_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
