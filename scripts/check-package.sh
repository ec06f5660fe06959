#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the Debian packages as an archive and a user meet them. Run as root,
# on a development machine or a container you may change: it installs and
# removes packages (the packaging tools, and quorna itself) and downloads the
# XML editors' packages without installing them. ./test.sh runs it as root.
#
#   scripts/check-package.sh
#
# 1. the packages build with scripts/build-deb.sh (dpkg-buildpackage), and
#    lintian at the pedantic level on the .changes (the source package and
#    the binaries) reports no error, warning or pedantic note;
# 2. a second build, compiled again without the compiler cache, gives the same
#    .deb bytes;
# 3. appstreamcli and desktop-file-validate accept the metainfo and the entry;
# 4. the XML opener is left alone: gio mime, xdg-mime query default (GNOME,
#    KDE, XFCE and no desktop) for application/xml and text/xml, and what
#    xdg-open file.xml launches are the same with quorna as without it, with
#    mousepad and vim, with geany, and with no editor (the packages' files in a
#    data folder of their own); Quorna still in the menus and the file
#    managers' actions;
# 5. installed for real, the machine's openers stay, quorna-search finds the
#    samples in /usr/share/quorna; removal and purge leave nothing behind.
# Prints "ok", "FAIL" or "skip" with the reason for each check; any FAIL makes
# the status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" = 0 ] || { echo "$0: run as root (it installs and removes packages)" >&2; exit 2; }
. scripts/setup.sh
quorna_install_packages window package

failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
skip() { echo "skip $*"; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed'; }
apt_install() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null 2>&1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if installed quorna; then
    echo "$0: a quorna package is installed here; the check would replace it. Remove it first (apt purge quorna)." >&2
    exit 2
fi

# 1. The build and lintian.
echo "Building the packages (scripts/build-deb.sh)"
scripts/build-deb.sh >/dev/null
changes=$(ls build-deb/*.changes)
deb=$(ls build-deb/quorna_*_amd64.deb)
if ls build-deb/quorna-dbgsym_*.deb >/dev/null 2>&1; then
    pass "dpkg-buildpackage: $(cd build-deb && ls ./*.deb ./*.dsc | tr '\n' ' ')"
else
    fail "dpkg-buildpackage made no -dbgsym package"
fi
if lintian --pedantic --display-info --fail-on error,warning,pedantic "$changes"; then
    pass "lintian --pedantic on $(basename "$changes") (source and binaries): no error, warning or pedantic note"
else
    fail "lintian --pedantic (tags above)"
fi
# The Depends name each library once, and the XML parser's minimum is the set-up's.
depends=$(dpkg-deb -f "$deb" Depends)
if [ -z "$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | sort | uniq -d)" ]; then
    pass "Depends names each package once: $depends"
else
    fail "Depends names a package twice: $depends"
fi
minimum=$(sed -n 's/^libexpat1[[:space:]]*>=[[:space:]]*//p' scripts/debian-packages.txt)
if [[ $depends == *"libexpat1 (>= $minimum)"* ]] && grep -q "libexpat1-dev (>= $minimum)" debian/control; then
    pass "the package asks for libexpat1 >= $minimum, as the set-up does"
else
    fail "debian/control and scripts/debian-packages.txt differ on the libexpat1 minimum ($minimum)"
fi

# 2. The same bytes from a second build. It compiles everything again: objects
# from the compiler cache would be the first build's, and would show nothing.
mkdir "$work/first"
cp build-deb/*.deb "$work/first/"
echo "Building again without the compiler cache, to compare the bytes"
CCACHE_DISABLE=1 scripts/build-deb.sh >/dev/null
differ=()
for f in "$work"/first/*.deb; do
    cmp -s "$f" "build-deb/$(basename "$f")" || differ+=("$(basename "$f")")
done
if [ ${#differ[@]} -eq 0 ]; then
    pass "two builds give the same bytes: $(cd "$work/first" && sha256sum ./*.deb | sed 's|  ./| |' | tr '\n' ' ')"
else
    fail "two builds differ: ${differ[*]}"
fi

# 3. The metainfo and the desktop entry, from the package itself.
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
if appstreamcli validate --pedantic --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml; then
    pass "appstreamcli validate --pedantic"
else
    fail "appstreamcli validate"
fi
if desktop-file-validate "$unpacked"/usr/share/applications/*.desktop; then
    pass "desktop-file-validate"
else
    fail "desktop-file-validate"
fi

# 4. The opener of XML files. What each way of opening a file chooses, as lines:
# the defaults GLib gives, xdg-mime's default for each desktop, and what
# xdg-open file.xml launches. The programs it may launch are stand-ins on the
# PATH that write down their name, so nothing opens. Each configuration is the
# editors' packages (and quorna's) unpacked into a data folder of its own, with
# its desktop database made as the packages' trigger makes it, so that what is
# installed on this machine does not matter; the machine as it is, with quorna
# really installed, is checked in 5.
sample=$work/file.xml
printf '<?xml version="1.0"?>\n<r>x</r>\n' >"$sample"
stubs=$work/stubs
mkdir "$stubs"
for p in quorna mousepad vim vim.basic vim.tiny gvim geany xmlcopyeditor x-terminal-emulator xterm gnome-terminal \
    konsole xfce4-terminal mate-terminal kde-open kde-open5 kfmclient exo-open run-mailcap mimeopen \
    x-www-browser www-browser sensible-browser firefox firefox-esr chromium; do
    printf '#!/bin/sh\necho "launched %s $*" >>"%s/launched"\n' "$p" "$work" >"$stubs/$p"
    chmod +x "$stubs/$p"
done
openers() { # $1: the data folders (XDG_DATA_DIRS), empty for the system's
    local type desktop home=$work/home
    rm -rf "$home"
    mkdir -p "$home"
    # A user with no choices of their own, on a display (xdg-open asks only that DISPLAY is set).
    local env=(env -i HOME="$home" PATH="$stubs:/usr/bin:/bin" DISPLAY=:99 LANG=C.UTF-8)
    [ -z "$1" ] || env+=(XDG_DATA_DIRS="$1")
    for type in application/xml text/xml; do
        echo "gio mime $type: $("${env[@]}" gio mime "$type" 2>&1 | sed -n 's/^Default application for .*: //p')"
        for desktop in GNOME KDE XFCE ""; do
            echo "xdg-mime query default $type (desktop ${desktop:-none}):" \
                "$("${env[@]}" XDG_CURRENT_DESKTOP="$desktop" xdg-mime query default "$type" 2>&1)"
        done
    done
    echo "xdg-mime query filetype: $("${env[@]}" xdg-mime query filetype "$sample" 2>&1)"
    for desktop in GNOME KDE XFCE ""; do
        rm -f "$work/launched"
        local out status=0
        out=$("${env[@]}" XDG_CURRENT_DESKTOP="$desktop" timeout 30 xdg-open "$sample" 2>&1) || status=$?
        sleep 0.5 # gio starts the program and does not wait
        echo "xdg-open file.xml (desktop ${desktop:-none}): status $status," \
            "launched: $(sort "$work/launched" 2>/dev/null | tr '\n' ';' | sed "s|$sample|file.xml|g")" \
            "said: $(tr '\n' ' ' <<<"$out" | sed "s|$sample|file.xml|g")"
    done
}
# A data folder with these packages' files in it; prints its XDG_DATA_DIRS.
data_folder() { # $1: folder, the rest: .deb files
    local dir=$1
    shift
    mkdir -p "$dir/root/usr/share/applications" "$dir/types"
    ln -s /usr/share/mime "$dir/types/mime"
    local d
    for d in "$@"; do dpkg-deb -x "$d" "$dir/root"; done
    update-desktop-database "$dir/root/usr/share/applications"
    echo "$dir/root/usr/share:$dir/types"
}
offered() { # $1: the data folder with quorna: in the menus (every application, for "Open with") and the file managers' actions
    local share=${1%%:*} missing=()
    local entry=$share/applications/quorna.desktop
    grep -q '^Exec=quorna %F' "$entry" && ! grep -q '^NoDisplay=true' "$entry" || missing+=("the menu entry")
    [ -f "$share/kio/servicemenus/quorna.desktop" ] || missing+=("Dolphin's service menu")
    [ -f "$share/nemo/actions/quorna.nemo_action" ] || missing+=("Nemo's action")
    [ -f "$share/file-manager/actions/quorna.desktop" ] || missing+=("the file-manager action")
    if grep -q '^MimeType=' "$entry"; then
        fail "the menu entry claims file types"
    elif [ ${#missing[@]} -eq 0 ]; then
        pass "Quorna is in the menus (\"Open with\" lists all applications) and in the actions of Dolphin, Nemo and the file-manager actions"
    else
        fail "Quorna is missing from: ${missing[*]}"
    fi
}
debs=$work/debs
mkdir -p "$debs"
chown _apt "$debs" 2>/dev/null || true
first=true
for config in "mousepad vim" "geany" ""; do
    name=${config:-no editor}
    read -r -a editors <<<"$config"
    editor_debs=()
    if [ ${#editors[@]} -gt 0 ]; then
        if ! (cd "$debs" && apt-get download -qq "${editors[@]}" >/dev/null 2>&1); then
            skip "$name: apt-get download ${editors[*]} failed (no package source?)"
            continue
        fi
        for e in "${editors[@]}"; do editor_debs+=("$(ls "$debs/${e}_"*.deb)"); done
    fi
    without=$(data_folder "$work/config-$RANDOM" "${editor_debs[@]}")
    with=$(data_folder "$work/config-$RANDOM" "${editor_debs[@]}" "$deb")
    openers "$without" >"$work/base"
    openers "$with" >"$work/now"
    echo "     $name, without quorna:"
    sed 's/^/       /' "$work/base"
    if cmp -s "$work/base" "$work/now"; then
        pass "$name: with quorna, every opener of XML files as without it ($(grep -c . "$work/now") ways)"
    else
        fail "$name: with quorna, an opener of XML files changed:"
        diff "$work/base" "$work/now" | sed 's/^/       /' || true
    fi
    if $first; then
        offered "$with"
        first=false
    fi
done

# 5. Installed, it runs, and this machine's openers of XML files stay; removed
# and purged, nothing of it is left.
openers "" >"$work/base"
apt_install "./$deb"
openers "" >"$work/now"
if cmp -s "$work/base" "$work/now"; then
    pass "this machine as it is, quorna installed: every opener of XML files as before"
else
    fail "this machine as it is, quorna installed: an opener of XML files changed:"
    diff "$work/base" "$work/now" | sed 's/^/       /' || true
fi
mapfile -t files < <(dpkg -L quorna | while read -r p; do [ -d "$p" ] || echo "$p"; done)
if quorna-search -q -e forge /usr/share/quorna/Samples && [ -f /usr/share/quorna/HAND-M.CUR ] &&
    [ -x /usr/bin/quorna-search-hosts ] && man -w quorna-search-hosts >/dev/null 2>&1; then
    pass "installed: quorna-search finds a row in /usr/share/quorna/Samples; quorna-search-hosts and its manual are there"
else
    fail "installed: quorna-search, the samples, the cursor or quorna-search-hosts is missing"
fi
apt-get remove -y -qq quorna >/dev/null 2>&1
# Purge through dpkg: a package with no configuration files left is gone after
# the removal, and apt cannot find a package from a local file again.
dpkg --purge quorna >/dev/null 2>&1
left=()
for p in "${files[@]}"; do
    if [ -e "$p" ] || [ -L "$p" ]; then left+=("$p"); fi
done
if [ ${#left[@]} -eq 0 ] && [ ! -e /usr/share/quorna ]; then
    pass "removal and purge: none of the ${#files[@]} files of the package is left"
else
    fail "removal left: ${left[*]}"
fi

if [ "$failures" -eq 0 ]; then
    echo "check-package: all checks passed"
else
    echo "check-package: $failures check(s) failed"
    exit 1
fi
