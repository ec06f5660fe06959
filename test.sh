#!/usr/bin/env bash
# Installs what is missing, builds and runs every test, then runs the same tests
# again in an AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
quorna_install_packages
jobs=$(quorna_jobs)
export QT_QPA_PLATFORM=offscreen

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORNA_BUILD_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORNA_BUILD_TESTS=ON -DQUORNA_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# A bounded minute of fuzzing over the parser, the walk and the matcher.
fuzz/run.sh 60
