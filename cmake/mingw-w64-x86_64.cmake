# Cross-builds the Windows program with MinGW-w64 (Debian's g++-mingw-w64-x86-64,
# the posix thread flavour) and runs what it builds under Wine:
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triplet x86_64-w64-mingw32)
# The posix flavour, whose C++ runtime has std::thread and std::mutex.
find_program(CMAKE_CXX_COMPILER NAMES ${mingw_triplet}-g++-posix ${mingw_triplet}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${mingw_triplet}-gcc-posix ${mingw_triplet}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${mingw_triplet}-windres)

# Headers and libraries come from the cross tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and build steps that run a built program run it under Wine.
find_program(SC1RESIZE_WINE NAMES wine wine64 DOC "Wine, to run the Windows programs built here")
if(SC1RESIZE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SC1RESIZE_WINE})
endif()
