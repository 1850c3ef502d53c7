# SPDX-License-Identifier: Apache-2.0
# Cross-build of the Windows program (TRAVIX.exe) with Debian's mingw-w64. The posix-threads
# variant is the one with std::mutex and std::thread; everything links statically so the
# executables need no compiler DLLs beside them. Executables built here run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRAVIX_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRAVIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRAVIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TRAVIX_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TRAVIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests start the test executables through Wine.
find_program(TRAVIX_WINE wine)
if(TRAVIX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TRAVIX_WINE})
endif()
