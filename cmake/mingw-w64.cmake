# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread, std::jthread and std::stop_token need):
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DTALLYGLASS_WINDOWS_DEPS=$(tools/windows-deps)
#
# TALLYGLASS_WINDOWS_DEPS is the prefix tools/windows-deps cross-built the libraries into; it is
# searched instead of the Linux system, whose headers and libraries must never reach this build.
# tools/windows-deps uses this file for the libraries it builds with CMake, too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLYGLASS_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLYGLASS_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALLYGLASS_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TALLYGLASS_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${TALLYGLASS_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${TALLYGLASS_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

# try_compile projects see the same prefix.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TALLYGLASS_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLYGLASS_MINGW_TRIPLE})
if(TALLYGLASS_WINDOWS_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${TALLYGLASS_WINDOWS_DEPS})
endif()
# Programs (protoc among them) run here, so they are Linux programs; everything linked in comes
# from the Windows roots only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's .pc files and no others.
set(ENV{PKG_CONFIG_LIBDIR} "${TALLYGLASS_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# One self-contained executable: the C++ runtime, libgcc and winpthreads linked in, so that no
# DLL has to travel beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
