# SPDX-License-Identifier: Apache-2.0
# The libraries that the Linux build takes from Debian's packages, built here for Windows from the
# same Debian sources: pugixml from its source package (fetched by scripts/install-windows-deps.sh),
# GoogleTest from /usr/src/googletest, cpp-httplib's single header. find_package() calls in the
# layers' CMakeLists find the targets through the package redirects folder.
set(TRAVIX_WIN_DEPS "${CMAKE_SOURCE_DIR}/build-win-deps" CACHE PATH
    "Folder where scripts/install-windows-deps.sh put the Windows dependencies' sources")

set(_pugixml_src "${TRAVIX_WIN_DEPS}/pugixml/src")
if(NOT EXISTS "${_pugixml_src}/pugixml.cpp")
  message(FATAL_ERROR "pugixml source missing in ${_pugixml_src}: run scripts/install-windows-deps.sh")
endif()
add_library(travix_pugixml STATIC "${_pugixml_src}/pugixml.cpp")
target_include_directories(travix_pugixml SYSTEM PUBLIC "${_pugixml_src}")
add_library(pugixml::pugixml ALIAS travix_pugixml)
file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/pugixml-config.cmake" "set(pugixml_FOUND TRUE)\n")

if(TRAVIX_BUILD_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/_deps/googletest" EXCLUDE_FROM_ALL)
  # (GoogleTest's own CMakeLists names its targets GTest::gtest, GTest::gmock, ...)
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake" "set(GTest_FOUND TRUE)\n")

  # cpp-httplib's header from its source package (Debian's installed one needs its Linux library).
  set(_httplib_dir "${TRAVIX_WIN_DEPS}/cpp-httplib")
  if(NOT EXISTS "${_httplib_dir}/httplib.h")
    message(FATAL_ERROR "httplib.h missing in ${_httplib_dir}: run scripts/install-windows-deps.sh")
  endif()
  add_library(travix_httplib INTERFACE)
  target_include_directories(travix_httplib SYSTEM INTERFACE "${_httplib_dir}")
  target_link_libraries(travix_httplib INTERFACE ws2_32 crypt32)
endif()
