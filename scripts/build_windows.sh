#!/usr/bin/env bash
# Cross-builds the Windows x86-64 executable on Debian 12 with MinGW-w64:
# installs what is missing, builds the libraries the Windows build needs from
# Debian's own packages and sources (kept in build-windows/deps, so a second
# run only rebuilds the project), and leaves build-windows/waymarrow.exe,
# linked statically. Unit tests and the end-to-end suite are built as well;
# scripts/test_windows.sh runs them under Wine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${WAYMARROW_WINDOWS_BUILD_DIR:-$root/build-windows}"
deps="$out/deps"
work="$out/deps-work"
triple=x86_64-w64-mingw32
jobs="$(nproc)"

# What the Linux build needs (cmake, ninja, the Boost headers, GoogleTest's
# sources), and the cross compiler, Wine, GCC's sources (for libbacktrace),
# dpkg-dev (for apt-get source) and what RE2's generated tables are made from.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine wine64 gcc-12-source dpkg-dev xz-utils ca-certificates
          perl python3 python3-six unicode-data)
WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }${packages[*]}" \
  bash "$root/scripts/setup.sh"

mkdir -p "$deps/include" "$deps/lib" "$work"

# Boost: header-only parts straight from Debian's libboost1.81-dev; Boost.JSON
# and Boost.URL are compiled into the project from their one-file sources.
if [ ! -e "$deps/include/boost" ]; then
  ln -s /usr/include/boost "$deps/include/boost"
fi

toolchain="$root/cmake/mingw-w64-x86_64.cmake"

# GoogleTest and GoogleMock from the sources that libgtest-dev ships.
if [ ! -f "$deps/lib/libgmock.a" ]; then
  echo "Building GoogleTest for Windows" >&2
  rm -rf "$work/googletest"
  cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work/googletest" --parallel "$jobs" >/dev/null
  cmake --install "$work/googletest" >/dev/null
fi

# libbacktrace from GCC's sources (Debian's gcc-12-source): it reads the DWARF
# line tables of a PE executable, so stack traces name files and lines. It
# is linked into waymarrow.exe, so its own debug information names its
# sources relative to the work folder, not where the build ran; the flags
# are kept beside it, and a library built with others is built again.
backtrace_cflags="-O2 -g -ffile-prefix-map=$work/="
if [ ! -f "$deps/lib/libbacktrace.a" ] ||
  [ "$(cat "$deps/lib/libbacktrace.cflags" 2>/dev/null)" != "$backtrace_cflags" ]; then
  echo "Building libbacktrace for Windows" >&2
  tarball="$(ls /usr/src/gcc-12/gcc-12*.tar.xz | head -n 1)"
  top="$( (tar -tJf "$tarball" || true) | head -n 1 | cut -d/ -f1)"
  rm -rf "$work/gcc" "$work/libbacktrace"
  mkdir -p "$work/gcc" "$work/libbacktrace"
  tar -xJf "$tarball" -C "$work/gcc" --wildcards \
    "$top/libbacktrace/*" "$top/include/*" "$top/config/*" "$top/config.sub" \
    "$top/config.guess" "$top/install-sh" "$top/ltmain.sh" "$top/missing" \
    "$top/mkinstalldirs" "$top/config-ml.in" "$top/compile" "$top/depcomp" \
    "$top/test-driver" "$top/ar-lib"
  (cd "$work/libbacktrace" &&
   "$work/gcc/$top/libbacktrace/configure" --host=$triple CC=$triple-gcc-posix \
     CFLAGS="$backtrace_cflags" --disable-shared --enable-static >configure.log 2>&1 &&
   make -j"$jobs" libbacktrace.la >make.log 2>&1)
  cp "$work/libbacktrace/.libs/libbacktrace.a" "$deps/lib/"
  cp "$work/gcc/$top/libbacktrace/backtrace.h" "$work/libbacktrace/backtrace-supported.h" \
    "$work/libbacktrace/gstdint.h" \
    "$deps/include/"
  echo "$backtrace_cflags" >"$deps/lib/libbacktrace.cflags"
fi

# RE2 (the unit tests check the hand-written matchers against it) from
# Debian's source package. apt-get source needs deb-src entries; a private
# list under deps-work keeps the machine's own apt configuration untouched.
if [ ! -f "$deps/lib/libre2.a" ]; then
  echo "Building RE2 for Windows" >&2
  apt_dir="$work/apt"
  mkdir -p "$apt_dir/lists/partial" "$work/re2-src"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
    >"$apt_dir/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/nonexistent"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=")
  apt-get "${apt_opts[@]}" -qq update
  rm -rf "$work/re2-src" && mkdir -p "$work/re2-src"
  (cd "$work/re2-src" && apt-get "${apt_opts[@]}" -qq source re2 >/dev/null 2>&1)
  src="$(find "$work/re2-src" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  # Debian's source leaves out the generated tables and makes them anew from
  # unicode-data, as its own build does (with Debian's python3 and its six).
  (cd "$src" &&
   perl re2/make_perl_groups.pl >re2/perl_groups.cc &&
   /usr/bin/python3 re2/make_unicode_groups.py >re2/unicode_groups.cc &&
   /usr/bin/python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc)
  rm -rf "$work/re2"
  cmake -S "$src" -B "$work/re2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DRE2_BUILD_TESTING=OFF \
    -DBUILD_SHARED_LIBS=OFF >/dev/null
  cmake --build "$work/re2" --parallel "$jobs" >/dev/null
  cmake --install "$work/re2" >/dev/null
fi

if [ ! -f "$out/build.ninja" ]; then
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DWAYMARROW_WINDOWS_DEPS="$deps" -DWAYMARROW_BENCH=OFF ${WAYMARROW_CMAKE_ARGS:-} >/dev/null
fi
cmake --build "$out" --parallel "$jobs"
echo "$out/waymarrow.exe"
