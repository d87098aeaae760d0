#!/usr/bin/env bash
# Builds a self-contained Linux x86-64 executable: everything it links
# (glibc, libstdc++, Boost.JSON and Boost.URL, RE2, libbacktrace) linked in
# statically from Debian's own packages, as a static position-independent
# executable (the system still loads it at a random address), with its debug
# sections zlib-compressed: stack traces keep naming files and lines.
#
#   scripts/build_static.sh        ->  build-static/waymarrow
#
# Installs what is missing on a fresh Debian 12 machine first. Build folder:
# build-static/ (or $WAYMARROW_STATIC_BUILD_DIR); only the service itself is
# built there, no tests.
#
# glibc warns that a static program calling its name-service functions would
# still need the system's shared NSS modules at run time. The service calls
# none of them (it binds [::]:8000 numerically and resolves no names), which
# the link step checks below; it runs in an empty root.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${WAYMARROW_STATIC_BUILD_DIR:-$root/build-static}"

# libc6-dev holds libc.a, libgcc-12-dev (with g++) libbacktrace.a, the Boost
# and RE2 -dev packages their .a files; binutils checks the result.
WAYMARROW_EXTRA_PACKAGES="${WAYMARROW_EXTRA_PACKAGES:+$WAYMARROW_EXTRA_PACKAGES }libc6-dev binutils" \
  bash "$root/scripts/setup.sh"

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=OFF -DWAYMARROW_BENCH=OFF \
    -DCMAKE_PROJECT_INCLUDE="$root/cmake/static_linux.cmake" >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target waymarrow

exe="$build/waymarrow"
# No interpreter and no shared library needed.
if readelf -lW "$exe" | grep -q 'INTERP' || readelf -dW "$exe" | grep -q '(NEEDED)'; then
  echo "build_static: $exe still needs a dynamic loader or shared libraries" >&2
  exit 1
fi
# Nothing that would load NSS modules at run time is linked in. (dlopen is,
# for glibc's character-set conversions, which only converting to a
# charset other than the built-in ones would load.)
nss='getaddrinfo|getnameinfo|gethostbyname2?|gethostbyaddr|getpwnam|getpwuid|getgrnam|getgrgid|getservbyname|__nss_database_get'
if nm "$exe" | grep -Eq " [TtWw] ($nss)(_r)?\$"; then
  echo "build_static: $exe links name-service functions:" \
    "$(nm "$exe" | grep -E " [TtWw] ($nss)(_r)?\$" | awk '{print $3}' | xargs)" >&2
  exit 1
fi
if ! readelf -SW "$exe" | grep -E '\.debug_info' | grep -q ' C '; then
  echo "build_static: the debug sections of $exe are not compressed" >&2
  exit 1
fi
echo "$exe: $(stat -c %s "$exe") bytes, static, debug sections compressed"
