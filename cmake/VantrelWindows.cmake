# What the Windows build uses in place of Debian's libraries (see cmake/mingw-w64-x86_64.cmake).
#
# - The JSON reader: simdjson's single-file source, fetched and checked by tools/fetch-simdjson.sh,
#   built here as a static library under the name the Linux build's pkg-config target has.
# - Domain to ASCII: the system's IdnToAscii (normaliz), in place of libidn2.
# - GoogleTest: Debian's googletest source package, built with the cross compiler.

set(VANTREL_SIMDJSON_DIR "${PROJECT_SOURCE_DIR}/build/deps/simdjson-3.9.4" CACHE PATH
    "simdjson.h and simdjson.cpp for the Windows build (tools/fetch-simdjson.sh puts them here)")
if(NOT EXISTS "${VANTREL_SIMDJSON_DIR}/simdjson.cpp")
  message(FATAL_ERROR "no simdjson.cpp in ${VANTREL_SIMDJSON_DIR}: run "
                      "tools/install-deps.sh --windows-cross (or tools/fetch-simdjson.sh)")
endif()
enable_language(RC)

add_library(vantrel_simdjson STATIC "${VANTREL_SIMDJSON_DIR}/simdjson.cpp")
target_include_directories(vantrel_simdjson SYSTEM PUBLIC "${VANTREL_SIMDJSON_DIR}")
target_compile_options(vantrel_simdjson PRIVATE -O2)
add_library(PkgConfig::SIMDJSON ALIAS vantrel_simdjson)

add_library(vantrel_idna_system INTERFACE)
target_link_libraries(vantrel_idna_system INTERFACE normaliz)
add_library(PkgConfig::IDN2 ALIAS vantrel_idna_system)

if(VANTREL_BUILD_TESTS)
  set(VANTREL_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest's source (googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(${VANTREL_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# Windows 10 APIs (per-monitor DPI awareness, the DWM attributes) are looked up at run time where
# older systems lack them; the headers may declare everything up to Windows 10.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN)
