# Cross-compiling for Windows with MinGW-w64, for the processor that the including toolchain
# file names in QCPU_MINGW_TRIPLET (i686-w64-mingw32 or x86_64-w64-mingw32).
# QCPU_MINGW_VARIANT picks the compiler's threading variant: win32 (the default; the shipped
# programs need no threads) or posix (for GoogleTest, which needs std::mutex).
set(CMAKE_SYSTEM_NAME Windows)

if(NOT QCPU_MINGW_VARIANT)
  set(QCPU_MINGW_VARIANT win32)
endif()
set(QCPU_MINGW_VARIANT ${QCPU_MINGW_VARIANT} CACHE STRING "win32 or posix" FORCE)

set(CMAKE_C_COMPILER ${QCPU_MINGW_TRIPLET}-gcc-${QCPU_MINGW_VARIANT})
set(CMAKE_CXX_COMPILER ${QCPU_MINGW_TRIPLET}-g++-${QCPU_MINGW_VARIANT})
set(CMAKE_RC_COMPILER ${QCPU_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QCPU_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
