# Cross-builds the Windows x86-64 executable on Debian with MinGW-w64, posix
# thread model (std::thread, std::mutex). Dependencies built for the target
# are looked up under WAYMARROW_WINDOWS_DEPS (scripts/build_windows.sh).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-ranlib CACHE FILEPATH "")

set(WAYMARROW_WINDOWS_DEPS "" CACHE PATH "Prefix of the dependencies built for Windows")
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_triple} ${WAYMARROW_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the cross-built executables through Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "")
