# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX threads, so std::thread and
# std::mutex work). scripts/windows sets QB_WINDOWS_PREFIX to the folder its libraries are
# installed in; the environment carries it into CMake's try_compile projects too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT QB_WINDOWS_PREFIX AND DEFINED ENV{QB_WINDOWS_PREFIX})
  set(QB_WINDOWS_PREFIX "$ENV{QB_WINDOWS_PREFIX}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${QB_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained executable: the MinGW runtime (libstdc++, libgcc, winpthread) is linked in,
# so neither the installed program nor a test run under Wine needs DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
