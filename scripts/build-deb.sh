#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages in one command: dpkg-buildpackage on a clean copy
# of this checkout (the files git knows of, in build-deb/quorna-<version>/), so
# that nothing of build/ or of an earlier package build gets in. The source
# package, quorna_<version>_amd64.deb, its -dbgsym package and the .changes land
# in build-deb/. scripts/check-package.sh checks them.
#
#   scripts/build-deb.sh
#   sudo apt install ./build-deb/quorna_*_amd64.deb
#
# The tests are left to ./test.sh: DEB_BUILD_OPTIONS is "nocheck" unless you
# set it (DEB_BUILD_OPTIONS= scripts/build-deb.sh runs them in the build too).
# The file dates and the time stamps inside come from debian/changelog
# (SOURCE_DATE_EPOCH, set by dpkg-buildpackage), so a build of the same files
# gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/setup.sh
quorna_install_packages window package

version=$(dpkg-parsechangelog -S Version)
out=build-deb
tree=$out/quorna-$version
rm -rf "$out"
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked and new files as they are now, without what .gitignore leaves out.
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
        xargs -0 cp --parents -P -t "$tree"
else
    tar --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$tree"
fi

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS-nocheck}
case " $DEB_BUILD_OPTIONS " in
*" parallel="*) ;;
*) DEB_BUILD_OPTIONS="$DEB_BUILD_OPTIONS parallel=$(quorna_jobs)" ;;
esac
# A compiler cache, when there is one, makes a second build quick; the objects are the same.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    # debhelper gives the build a HOME of its own; the cache stays where it is.
    CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
    export CCACHE_DIR
fi
(cd "$tree" && dpkg-buildpackage -us -uc >../build.log 2>&1) || {
    tail -n 40 "$out/build.log" >&2
    echo "build-deb: dpkg-buildpackage failed; the whole log is in $out/build.log" >&2
    exit 1
}
ls "$out"/*.deb "$out"/*.changes
