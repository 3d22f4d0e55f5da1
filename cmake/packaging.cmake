# What the packages for users carry beyond the programs and static/: on Linux the menu
# entry's companions (icons in every hicolor size, AppStream metainfo, manual pages, the
# copyright and changelog in share/doc) and the settings of CPack's DEB generator; on Windows
# the settings the installer script is built with (scripts/windows.sh --installer).
# Included from the top CMakeLists.txt before the programs' folders.

set(VXP_PACKAGE_NAME "vexmoor-push")
set(VXP_PUBLISHER "Vexmoor Push developers")
set(VXP_MAINTAINER "Vexmoor Push developers <maintainers@vexmoor.invalid>")
set(VXP_SUMMARY "Install custom Beat Saber maps onto a Quest headset")

# A package build leaves out an adb put in pusher/bin by hand: the .deb depends on Debian's.
option(VXP_PACKAGE "Build for a package (no adb from pusher/bin)" OFF)

if(WIN32)
  # scripts/windows.sh reads these from build-win/build/installer.nsh.
  file(WRITE "${PROJECT_BINARY_DIR}/installer.nsh"
    "!define VERSION \"${PROJECT_VERSION}\"\n"
    "!define PUBLISHER \"${VXP_PUBLISHER}\"\n"
    "!define PROJECT_PAGE \"${VXP_PROJECT_PAGE}\"\n")
  return()
endif()

set(_pkg "${PROJECT_SOURCE_DIR}/packaging/linux")
set(_gen "${PROJECT_BINARY_DIR}/packaging")
set(_doc "${CMAKE_INSTALL_DATADIR}/doc/${VXP_PACKAGE_NAME}")

# The changelog is where releases are written down. Its newest entry must be this version,
# and its entries become the metainfo's release notes.
file(STRINGS "${_pkg}/changelog" _lines)
list(GET _lines 0 _top)
if(NOT _top MATCHES "^${VXP_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog starts with '${_top}', "
    "not with the project's version ${PROJECT_VERSION}")
endif()
set(VXP_RELEASES "")
set(_items "")
foreach(_line IN LISTS _lines)
  # The notes go into XML.
  string(REPLACE "&" "&amp;" _line "${_line}")
  string(REPLACE "<" "&lt;" _line "${_line}")
  string(REPLACE ">" "&gt;" _line "${_line}")
  if(_line MATCHES "^${VXP_PACKAGE_NAME} \\(([^)]+)\\)")
    set(_version "${CMAKE_MATCH_1}")
    set(_items "")
  elseif(_line MATCHES "^  \\* (.*)$")
    string(APPEND _items "          <li>${CMAKE_MATCH_1}")
  elseif(_line MATCHES "^    (.*)$")
    string(APPEND _items " ${CMAKE_MATCH_1}")
  elseif(_line MATCHES "^ -- .*  [A-Za-z]+, ([0-9]+) ([A-Za-z]+) ([0-9]+) ")
    set(_day "${CMAKE_MATCH_1}")
    set(_year "${CMAKE_MATCH_3}")
    set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND _months "${CMAKE_MATCH_2}" _month)
    math(EXPR _month "${_month} + 1")
    if(_month LESS 10)
      set(_month "0${_month}")
    endif()
    if(_day LESS 10)
      set(_day "0${_day}")
    endif()
    string(REPLACE "          <li>" "</li>\n          <li>" _items "${_items}")
    string(REGEX REPLACE "^</li>\n" "" _items "${_items}")
    string(APPEND VXP_RELEASES
      "    <release version=\"${_version}\" date=\"${_year}-${_month}-${_day}\">\n"
      "      <description>\n        <ul>\n${_items}</li>\n        </ul>\n      </description>\n"
      "    </release>\n")
  endif()
endforeach()
string(REGEX REPLACE "\n$" "" VXP_RELEASES "${VXP_RELEASES}")
string(REPLACE "https://github.com/" "https://raw.githubusercontent.com/" VXP_PROJECT_PAGE_RAW
  "${VXP_PROJECT_PAGE}/main")
configure_file("${_pkg}/vexmoor-push.metainfo.xml.in"
  "${_gen}/io.github.vexmoor.VexmoorPush.metainfo.xml" @ONLY)
install(FILES "${_gen}/io.github.vexmoor.VexmoorPush.metainfo.xml"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# Icons in the sizes menus and launchers ask for (512 comes with the desktop app itself).
foreach(_size 16 24 32 48 64 128 256)
  install(FILES "${_pkg}/icons/${_size}x${_size}.png"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps"
    RENAME vexmoor-push.png)
endforeach()

# Manual pages and the changelog, compressed as Debian keeps them (no time stamp inside).
find_program(VXP_GZIP gzip REQUIRED)
set(_gz "")
foreach(_page vexmoor-push pushserver)
  configure_file("${_pkg}/${_page}.1.in" "${_gen}/${_page}.1" @ONLY)
  list(APPEND _gz "${_gen}/${_page}.1")
endforeach()
configure_file("${_pkg}/changelog" "${_gen}/changelog" COPYONLY)
list(APPEND _gz "${_gen}/changelog")
set(_outputs "")
foreach(_file IN LISTS _gz)
  add_custom_command(OUTPUT "${_file}.gz"
    COMMAND "${VXP_GZIP}" -9nfk "${_file}"
    DEPENDS "${_file}" VERBATIM)
  list(APPEND _outputs "${_file}.gz")
endforeach()
add_custom_target(vxp_package_docs ALL DEPENDS ${_outputs})
install(FILES "${_gen}/vexmoor-push.1.gz" "${_gen}/pushserver.1.gz"
  DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${_gen}/changelog.gz" "${_pkg}/copyright" DESTINATION "${_doc}")

# The .deb (scripts/package.sh): Depends as dpkg-shlibdeps finds them, plus the adb it runs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${VXP_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "${VXP_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${VXP_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${VXP_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION
  "Vexmoor Push puts custom Beat Saber maps onto a Meta Quest headset attached\n"
  "by USB or reached over Wi-Fi. Map archives dropped on its window are unpacked,\n"
  "checked and copied into the game's custom levels with adb. The window tells\n"
  "whether the headset is ready, and lists the maps already on it.\n"
  "\n"
  "The package also holds pushserver, the same local web service without its\n"
  "window, for use in a browser.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VXP_PROJECT_PAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adb")
# The browser shown when no window can be opened.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
