# Cross-builds the Qt-free part of Pelidor for 64-bit Windows with mingw-w64 (the POSIX
# threading variant, which std::thread and GoogleTest need). Built programs run under wine64
# when it is installed: CMake then uses it as the emulator (tests, gtest discovery).
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DPELIDOR_BUILD_GUI=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PELIDOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PELIDOR_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PELIDOR_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PELIDOR_MINGW_TRIPLE}-windres)

# Libraries and packages come from the cross tree only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PELIDOR_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs carry their C and C++ runtimes, so they run without the compiler's DLLs on
# the Windows (or wine) PATH.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PELIDOR_WINE64 NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
  if(PELIDOR_WINE64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PELIDOR_WINE64})
  endif()
endif()
