# The libraries of the Windows build, from the prefix that
# scripts/build_windows.sh fills: Boost's headers, Boost.JSON and Boost.URL
# compiled in from their one-file sources, libbacktrace, GoogleTest and RE2.
set(_deps "${WAYMARROW_WINDOWS_DEPS}")
# Source paths are recorded relative to the clone, wherever it is (as the
# static Linux build does), in everything compiled from here on.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
# Debug information for the stack traces only: functions (inlined calls
# too) and line tables, no types, variables or columns (which were 25 of
# the 28 MB of waymarrow.exe). libbacktrace reads no compressed sections
# from a PE file, so the Linux build's -gz is no choice here. Comes after
# the build type's -g, and wins.
add_compile_options(-g1 -gno-column-info)
if(NOT _deps OR NOT EXISTS "${_deps}/include/boost")
  message(FATAL_ERROR "WAYMARROW_WINDOWS_DEPS must name the prefix that scripts/build_windows.sh builds")
endif()

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers INTERFACE "${_deps}/include")
target_compile_definitions(Boost::headers INTERFACE
  BOOST_ALL_NO_LIB _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)

set(_boost_src "${CMAKE_BINARY_DIR}/boost_json_url.cpp")
file(WRITE "${_boost_src}.in" "#include <boost/json/src.hpp>\n#include <boost/url/src.hpp>\n")
configure_file("${_boost_src}.in" "${_boost_src}" COPYONLY)
add_library(boost_json_url STATIC "${_boost_src}")
target_link_libraries(boost_json_url PUBLIC Boost::headers)
# Library code, not ours: its warnings are not this project's to fix, and
# its frames are named by the symbol table alone (no file and line, as with
# the Linux build's Boost libraries), which keeps 1.2 MB of debug
# information out of waymarrow.exe.
target_compile_options(boost_json_url PRIVATE -w -g0)
add_library(Boost::json ALIAS boost_json_url)
add_library(Boost::url ALIAS boost_json_url)

add_library(backtrace STATIC IMPORTED)
set_target_properties(backtrace PROPERTIES
  IMPORTED_LOCATION "${_deps}/lib/libbacktrace.a"
  INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include")

if(EXISTS "${_deps}/lib/libre2.a")
  add_library(PkgConfig::RE2 STATIC IMPORTED)
  set_target_properties(PkgConfig::RE2 PROPERTIES
    IMPORTED_LOCATION "${_deps}/lib/libre2.a"
    INTERFACE_INCLUDE_DIRECTORIES "${_deps}/include")
  set(WAYMARROW_HAVE_RE2 ON)
else()
  message(FATAL_ERROR "RE2 for Windows is missing from ${_deps}")
endif()

set(GTest_DIR "${_deps}/lib/cmake/GTest")

# One self-contained executable: the C and C++ runtimes, winpthreads and
# every library linked in, so it imports only system DLLs. The PE header
# carries no link time, so that the same sources give the same bytes (the
# checksum then follows from the contents).
add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp)
set(WAYMARROW_SYSTEM_LIBS ws2_32 mswsock)
