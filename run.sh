#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the window and quorna-search (Release, into
# build/) and starts the window.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh

# Qt cannot open a window without a display and would abort with a hint about
# reinstalling; tell the real reason instead. A local X display ":N" must have its socket.
display_reason() {
    [ -n "${QT_QPA_PLATFORM:-}" ] && return 0 # the user chose a platform (offscreen, vnc, ...)
    [ -n "${WAYLAND_DISPLAY:-}" ] && return 0
    if [ -z "${DISPLAY:-}" ]; then
        echo "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)"
        return 0
    fi
    if [[ $DISPLAY =~ ^:([0-9]+)(\.[0-9]+)?$ ]] && [ ! -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
        echo "no X server answers on DISPLAY=$DISPLAY"
    fi
}
no_display=$(display_reason)

if [ -z "$no_display" ]; then
    echo "run.sh: installing what is missing, building Quorna into build/ (the first build takes several minutes), then starting the window."
else
    echo "run.sh: installing what is missing and building Quorna into build/; $no_display, so the window will not start."
fi
quorna_install_packages
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
# The window and the small command line the README shows; the tests and benchmarks are test.sh's.
cmake --build build -j "$(quorna_jobs)" --target quorna quorna-search

if [ -n "$no_display" ]; then
    cat >&2 <<EOF
run.sh: built build/bin/quorna, but $no_display. To see the window:
  - run ./run.sh from a terminal on the desktop, or over ssh with X forwarding (ssh -X);
  - or on a virtual display: apt-get install xvfb, then Xvfb :1 & DISPLAY=:1 ./run.sh
The command line needs no display: build/bin/quorna-search --help
EOF
    exit 1
fi
echo "run.sh: starting build/bin/quorna"
exec build/bin/quorna "$@"
