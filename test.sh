#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, then runs the same tests
# again in an AddressSanitizer + UndefinedBehaviorSanitizer build, then fuzzes
# the parser, the walk and the matcher for a bounded minute.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
quorna_install_packages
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

# Reached only when everything above passed (set -e).
echo "tests: $(( $(count_tests build) + $(count_tests build-asan) )) passed, 0 failed"
