# Cross-compiling for 32-bit Windows with MinGW-w64. QCPU_MINGW_VARIANT picks the compiler's
# threading variant: win32 (the default; the shipped programs need no threads) or posix (for
# GoogleTest, which needs std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

if(NOT QCPU_MINGW_VARIANT)
  set(QCPU_MINGW_VARIANT win32)
endif()
set(QCPU_MINGW_VARIANT ${QCPU_MINGW_VARIANT} CACHE STRING "win32 or posix" FORCE)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-${QCPU_MINGW_VARIANT})
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-${QCPU_MINGW_VARIANT})
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
