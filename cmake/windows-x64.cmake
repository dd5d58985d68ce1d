# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/windows-x64.cmake
# The "posix" flavour of the compiler: the "win32" one has no std::thread or std::mutex.
# Libraries and headers are looked for only in mingw-w64's own folder and in the prefixes
# given with CMAKE_PREFIX_PATH (the cross-built SDL2, libpng and GoogleTest), never in the
# build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(COILRUSH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${COILRUSH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${COILRUSH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${COILRUSH_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${COILRUSH_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Linked statically, the C++ and thread runtimes included: a program needs no DLL beside
# it, whether a player starts it or the build runs it under wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# zlib from libz-mingw-w64-dev, its static archive rather than the DLL's import library.
set(ZLIB_USE_STATIC_LIBS ON)
