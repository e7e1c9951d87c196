# SPDX-License-Identifier: GPL-2.0-or-later
# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads flavour, in
# which std::thread and std::mutex work). Everything is linked statically: the C and C++
# runtimes and winpthreads go into each program, so no DLL has to sit beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VESMAR_MINGW_PREFIX x86_64-w64-mingw32)

find_program(CMAKE_C_COMPILER NAMES ${VESMAR_MINGW_PREFIX}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VESMAR_MINGW_PREFIX}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VESMAR_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VESMAR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Tests of the build run its programs through Wine.
find_program(VESMAR_WINE NAMES wine)
if(VESMAR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VESMAR_WINE})
endif()
# Release programs without their symbols (a fifth of the size).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
