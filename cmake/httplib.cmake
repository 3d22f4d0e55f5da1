# cpp-httplib, built here from Debian's source package with our patch to its multipart reader
# (scripts/httplib_source.sh), as a static library without TLS, zlib or brotli: the service
# speaks plain HTTP on loopback. Prepared at configure time into <build>/deps/cpp-httplib/,
# again whenever the version, the patch or the scripts change.
#   vxp_httplib          the split header and its compiled source, for the programs
#   vxp_httplib_single   the whole patched single header alone, for the reader's own tests
set(VXP_HTTPLIB_INPUTS
  "${PROJECT_SOURCE_DIR}/deps/cpp-httplib/version"
  "${PROJECT_SOURCE_DIR}/deps/cpp-httplib/multipart-reader.patch"
  "${PROJECT_SOURCE_DIR}/scripts/httplib_source.sh"
  "${PROJECT_SOURCE_DIR}/scripts/debian_source.sh")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VXP_HTTPLIB_INPUTS})
set(VXP_HTTPLIB_DIR "${CMAKE_BINARY_DIR}/deps/cpp-httplib")
set(key "")
foreach(input IN LISTS VXP_HTTPLIB_INPUTS)
  file(SHA256 "${input}" hash)
  string(APPEND key "${hash}")
endforeach()
string(SHA256 key "${key}")
set(stamp "${VXP_HTTPLIB_DIR}/.done")
if(EXISTS "${stamp}")
  file(READ "${stamp}" done_key)
endif()
if(NOT done_key STREQUAL key)
  message(STATUS "Preparing cpp-httplib from Debian's source package")
  file(REMOVE "${stamp}")
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/httplib_source.sh" "${VXP_HTTPLIB_DIR}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpp-httplib could not be prepared (bash scripts/deps.sh fetches "
      "its source package once; later builds need no network)")
  endif()
  file(WRITE "${stamp}" "${key}")
endif()

find_package(Threads REQUIRED)
add_library(vxp_httplib STATIC "${VXP_HTTPLIB_DIR}/split/httplib.cc")
target_include_directories(vxp_httplib SYSTEM PUBLIC "${VXP_HTTPLIB_DIR}/split")
# As Debian builds it: poll() rather than select(), which fails past descriptor 1023.
target_compile_definitions(vxp_httplib PUBLIC CPPHTTPLIB_USE_POLL)
# Not our code: its warnings are the library's maintainers' business.
target_compile_options(vxp_httplib PRIVATE -w)
target_link_libraries(vxp_httplib PUBLIC Threads::Threads)

add_library(vxp_httplib_single INTERFACE)
target_include_directories(vxp_httplib_single SYSTEM INTERFACE "${VXP_HTTPLIB_DIR}/src")
target_compile_definitions(vxp_httplib_single INTERFACE CPPHTTPLIB_USE_POLL)
target_link_libraries(vxp_httplib_single INTERFACE Threads::Threads)
