#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing (the window's packages, the test tools and the
# packaging tools), checks the layering and the formatting, builds and runs
# every test with warnings as errors, runs them again in an AddressSanitizer +
# UndefinedBehaviorSanitizer build, runs the tests of the threaded work in a
# ThreadSanitizer build, fuzzes the parser, the walk and the matcher for a
# bounded minute, and checks the Debian package. Run as root, it runs the tests
# as the account quorna-test, so that the cases of unreadable files run too.
# At the end it prints each phase's wall time and CPU time (user + system of
# everything it ran), the CPU time being the one that does not depend on what
# else the machine is doing.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
quorna_install_packages window test package
quorna_make_test_account
jobs=$(quorna_jobs)
export QT_QPA_PLATFORM=offscreen

count_tests() {
    ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'
}

# Phase times: wall from the clock, CPU from the shell's children (bash's times,
# which must run in this shell, not in a command substitution).
phase_log=$(mktemp)
phase_times=$(mktemp)
trap 'rm -f "$phase_log" "$phase_times"' EXIT
phase_name="" phase_wall=0 phase_cpu=0
phase() { # phase NAME: ends the phase in hand (if any) and starts NAME
    local wall cpu
    wall=$(date +%s.%N)
    times >"$phase_times"
    cpu=$(awk 'NR == 2 { s = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); s += a[1] * 60 + a[2] } printf "%.1f", s }' \
        "$phase_times")
    if [ -n "$phase_name" ]; then
        awk -v n="$phase_name" -v w="$wall" -v w0="$phase_wall" -v c="$cpu" -v c0="$phase_cpu" \
            'BEGIN { printf "%-28s %8.0f %8.0f\n", n, w - w0, c - c0 }' >>"$phase_log"
    fi
    phase_name=$1 phase_wall=$wall phase_cpu=$cpu
    [ -z "$1" ] || echo "=== $1"
}

# The test suites run as quorna-test when this runs as root and the account can
# read this checkout; a checkout in a folder private to root (such as /root)
# leaves them to root, and the cases of unreadable files skip.
as_tester=()
tester_note="the tests ran as $(id -un)"
if [ "$(id -u)" = 0 ]; then
    if runuser -u "$quorna_test_account" -- test -r "$PWD/tests/CMakeLists.txt" -a -x "$PWD/samples"; then
        as_tester=(runuser -u "$quorna_test_account" -- env HOME="$(getent passwd "$quorna_test_account" | cut -d: -f6)")
        tester_note="the tests ran as $quorna_test_account"
    else
        tester_note="the tests ran as root: $quorna_test_account cannot read $PWD (clone into a folder others may read for the cases of unreadable files)"
        echo "NOTE: $tester_note"
    fi
fi
run_tests() { # run_tests BUILD [ctest options]: the build's tests, as the test account when there is one
    local build=$1
    shift
    [ ${#as_tester[@]} -eq 0 ] || chown -R "$quorna_test_account" "$build"
    "${as_tester[@]}" ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
}

phase "checks"
scripts/check-layering.py
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' |
    xargs -0 clang-format --dry-run --Werror
echo "clang-format: every source file as .clang-format has it"

phase "release build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORNA_BUILD_TESTS=ON -DQUORNA_WERROR=ON -DQUORNA_PRECOMPILE_HEADERS=ON
cmake --build build -j "$jobs"
phase "release tests"
run_tests build

# The sanitizer build is made with clang and the fuzzer's coverage hooks, so the
# fuzz target links against the same objects instead of a build of its own.
phase "asan build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DQUORNA_BUILD_TESTS=ON -DQUORNA_SANITIZE=ON -DQUORNA_WERROR=ON \
    -DQUORNA_PRECOMPILE_HEADERS=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUORNA_FUZZ=ON \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link -O1" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link -O1"
cmake --build build-asan -j "$jobs"
phase "asan tests"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-asan

# Only the tests of the threaded work: the engine, the caches and the settings
# writer (QUORNA_THREAD_TESTS in tests/CMakeLists.txt). Qt is not built with
# ThreadSanitizer, so the suppressions name Qt's own code only
# (tests/tsan-suppressions.txt).
phase "tsan build"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DQUORNA_BUILD_TESTS=ON -DQUORNA_SANITIZE_THREAD=ON \
    -DQUORNA_WERROR=ON -DQUORNA_PRECOMPILE_HEADERS=ON
cmake --build build-tsan -j "$jobs" --target quorna_thread_tests
phase "tsan tests"
TSAN_OPTIONS="suppressions=$PWD/tests/tsan-suppressions.txt halt_on_error=1 second_deadlock_stack=1" \
    run_tests build-tsan

phase "fuzz"
QUORNA_FUZZ_BUILD=build-asan fuzz/run.sh 60

# The Debian packages: built, lintian, the same bytes twice, the XML opener
# left alone, install and purge. The check installs and removes packages, so it
# runs as root on a machine without an installed quorna; QUORNA_SKIP_PACKAGE_CHECK=1 leaves it out.
phase "package check"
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
phase ""

echo "phase                        wall (s)  CPU (s)"
cat "$phase_log"
# Reached only when everything above passed (set -e).
echo "tests: $(( $(count_tests build) + $(count_tests build-asan) + $(count_tests build-tsan) )) passed, 0 failed;" \
    "$tester_note; $package_check"
