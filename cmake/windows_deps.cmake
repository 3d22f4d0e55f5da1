# The Windows build's libraries: zlib from the MinGW sysroot, libzip and the cpp-httplib header
# from the cache that scripts/windows_deps.sh builds (VXP_WIN_DEPS), nlohmann-json from the
# host's header-only package, GoogleTest built from Debian's sources for the tests.
if(NOT VXP_WIN_DEPS)
  message(FATAL_ERROR "VXP_WIN_DEPS is not set: build with scripts/windows.sh")
endif()

find_library(VXP_ZLIB_A libz.a REQUIRED)
add_library(vxp_httplib INTERFACE)
target_include_directories(vxp_httplib SYSTEM INTERFACE "${VXP_WIN_DEPS}/include")
target_link_libraries(vxp_httplib INTERFACE "${VXP_WIN_DEPS}/lib/libhttplib.a" ws2_32 crypt32)

add_library(vxp_libzip INTERFACE)
target_include_directories(vxp_libzip SYSTEM INTERFACE "${VXP_WIN_DEPS}/include")
target_compile_definitions(vxp_libzip INTERFACE ZIP_STATIC)
target_link_libraries(vxp_libzip INTERFACE "${VXP_WIN_DEPS}/lib/libzip.a" "${VXP_ZLIB_A}" bcrypt
  advapi32)

# nlohmann-json is headers alone; the cache holds a copy of the host's.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
  "${VXP_WIN_DEPS}/include")

if(VXP_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  # Unoptimised like the tests' own code (tests/CMakeLists.txt): half the compile time.
  target_compile_options(gtest PRIVATE -O0)
  target_compile_options(gtest_main PRIVATE -O0)
endif()
