# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers (the POSIX thread model,
# which std::thread and std::mutex need). Everything is linked statically: the executables
# need no MinGW DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VXP_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VXP_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VXP_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VXP_MINGW}-windres)

# Libraries and headers come from the MinGW sysroot (zlib) and the dependency cache that
# scripts/windows.sh builds (libzip, the cpp-httplib header), never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VXP_MINGW} ${VXP_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Wide-character Windows calls by default; UTF-8 is converted at the edges.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VXP_WIN_DEPS)
