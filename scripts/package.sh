#!/usr/bin/env bash
# Builds the Debian package of MAREND from a Release build (build-release/)
# with CPack and prints the package's path as the last line.
#
#   bash scripts/package.sh
#   apt-get install ./build-release/marend_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
ensure_packages $BUILD_PACKAGES $PACKAGE_PACKAGES

# Debian's hardening flags (fortified functions, stack protector, read-only
# relocations, immediate binding), as a Debian build would pass them.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build build-release -j"$(nproc)" >&2
rm -f build-release/marend_*.deb
(cd build-release && cpack --config CPackConfig.cmake >&2)
deb=$(ls "$PWD"/build-release/marend_*.deb)
echo "$deb"
