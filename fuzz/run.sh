#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz target with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in build-fuzz/, then fuzzes the parser, walk and matcher for a bounded time.
#   fuzz/run.sh [SECONDS]   (default 60)
# QUORNA_FUZZ_BUILD=DIR takes a build folder configured already with clang,
# QUORNA_SANITIZE, QUORNA_FUZZ and -fsanitize=fuzzer-no-link (./test.sh's
# sanitizer build), so the libraries are not compiled a second time.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}

if [ -n "${QUORNA_FUZZ_BUILD:-}" ]; then
    build=$(cd "$QUORNA_FUZZ_BUILD" && pwd)
else
    build="$root/build-fuzz"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQUORNA_FUZZ=ON -DQUORNA_SANITIZE=ON -DQUORNA_BUILD_TESTS=OFF \
        -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
fi
cmake --build "$build" --target fuzz_search -j"$(nproc)"

# New inputs go to a scratch folder; the seeds in fuzz/corpus stay as they are.
work="$build/fuzz/corpus"
mkdir -p "$work"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/fuzz/fuzz_search" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "$work" "$here/corpus"
