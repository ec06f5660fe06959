#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and starts Quorna.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
quorna_install_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORNA_BUILD_TESTS=OFF
cmake --build build -j "$(quorna_jobs)"
exec build/bin/quorna "$@"
