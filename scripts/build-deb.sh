#!/usr/bin/env bash
# Builds the Debian package in one command: a Release build without tests in
# build-deb/, with Debian's hardening flags, then quorna_<version>_amd64.deb in
# build-deb/. scripts/check-package.sh checks it (lintian, install, removal).
# Install it with: sudo apt install ./build-deb/quorna_*_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
quorna_install_packages

# CPack reads the binaries' library needs with dpkg-shlibdeps and finds them with file.
tools=()
command -v dpkg-shlibdeps >/dev/null || tools+=(dpkg-dev)
command -v file >/dev/null || tools+=(file)
if [ ${#tools[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "Missing Debian packages: ${tools[*]}"
        echo "Run as root:"
        echo "  apt-get install -y ${tools[*]}"
        exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${tools[@]}"
fi

# Debian's hardening flags (stack protector, _FORTIFY_SOURCE, PIE, full RELRO
# with -z now), as dpkg-buildflags gives them to every package; cmake takes no
# CPPFLAGS, so they join the compiler flags.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DQUORNA_BUILD_TESTS=OFF \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
# Only what the package holds (no benchmarks).
cmake --build build-deb -j "$(quorna_jobs)" --target quorna quorna-search quorna_man quorna_changelog
rm -f build-deb/quorna_*.deb
(cd build-deb && cpack -G DEB)
ls build-deb/quorna_*_amd64.deb
