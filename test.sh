#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing (the window's packages, the test tools and the
# packaging tools), builds and runs every test, then runs the same tests again
# in an AddressSanitizer + UndefinedBehaviorSanitizer build, fuzzes the parser,
# the walk and the matcher for a bounded minute, and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
quorna_install_packages window test package
jobs=$(quorna_jobs)
export QT_QPA_PLATFORM=offscreen

count_tests() {
    ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORNA_BUILD_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORNA_BUILD_TESTS=ON -DQUORNA_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

fuzz/run.sh 60

# The Debian packages: built, lintian, the same bytes twice, the XML opener
# left alone, install and purge. The check installs and removes packages, so it
# runs as root on a machine without an installed quorna; QUORNA_SKIP_PACKAGE_CHECK=1 leaves it out.
package_check="package check: skipped"
if [ "${QUORNA_SKIP_PACKAGE_CHECK:-0}" = 1 ]; then
    echo "skip the package check: QUORNA_SKIP_PACKAGE_CHECK=1"
elif [ "$(id -u)" != 0 ]; then
    echo "skip the package check: it installs and removes packages, so it needs root (sudo scripts/check-package.sh)"
elif dpkg-query -W -f='${Status}' quorna 2>/dev/null | grep -q '^install ok installed'; then
    echo "skip the package check: a quorna package is installed here, and the check would replace it"
else
    scripts/check-package.sh
    package_check="package check: passed"
fi

# Reached only when everything above passed (set -e).
echo "tests: $(( $(count_tests build) + $(count_tests build-asan) )) passed, 0 failed; $package_check"
