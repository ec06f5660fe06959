#!/usr/bin/env bash
# Checks the Debian package as a user of it meets it. Run as root, on a
# development machine or a container you may change: it installs and removes
# packages (lintian, appstream, desktop-file-utils, libglib2.0-bin, an XML
# editor, and quorna itself). Not part of test.sh.
#
#   scripts/check-package.sh [EDITOR-PACKAGE]...
#
# 1. lintian at the pedantic level: no error, no warning, no pedantic note;
# 2. appstreamcli and desktop-file-validate accept the metainfo and the entries;
# 3. cmake --install: the install manifest names every installed path;
# 4. XML files keep their default opener: each editor that handles XML
#    (xmlcopyeditor by default, which names text/xml and sorts after quorna;
#    geany names application/xml) installed before quorna and after it, and
#    Quorna still in the list of applications for the type ("Open with");
# 5. removal leaves none of the package's files behind.
# It builds the package first with scripts/build-deb.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
editors=("$@")
[ ${#editors[@]} -gt 0 ] || editors=(xmlcopyeditor)
[ "$(id -u)" = 0 ] || { echo "$0: run as root (it installs and removes packages)" >&2; exit 2; }

failures=0
pass() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q '^install ok installed'; }
apt_install() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null; }
apt_purge() { DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "$@" >/dev/null; }

tools=()
for t in lintian appstream desktop-file-utils libglib2.0-bin xdg-utils file; do
    installed "$t" || tools+=("$t")
done
if [ ${#tools[@]} -gt 0 ]; then
    echo "Installing the checkers: ${tools[*]}"
    apt-get update -qq
    apt_install "${tools[@]}"
fi

# Builds (or brings up to date) the package being checked.
scripts/build-deb.sh >/dev/null
debs=(build-deb/quorna_*_amd64.deb)
deb=${debs[0]}
echo "Checking $deb"

# 1. lintian, every tag shown; the run fails on errors, warnings and pedantic notes.
if lintian --pedantic --display-info --fail-on error,warning,pedantic "$deb"; then
    pass "lintian --pedantic: nothing to report"
else
    fail "lintian --pedantic (tags above)"
fi

# 2. The metainfo and the desktop entries, from the package itself.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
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

# 3. Every path cmake --install puts down is in its manifest, links included.
prefix=$(mktemp -d)
cmake --install build-deb --prefix "$prefix" >/dev/null
missing=$(comm -13 <(sort build-deb/install_manifest.txt) \
    <(find "$prefix" \( -type f -o -type l \) | sort))
if [ -z "$missing" ]; then
    pass "install manifest names all $(wc -l <build-deb/install_manifest.txt) installed paths"
else
    fail "install manifest leaves out:"
    while read -r path; do echo "       $path"; done <<<"$missing"
fi
rm -rf "$prefix"

# 4. The default opener of XML files, as the desktop (GLib: gio, and xdg-open on
# GNOME, Xfce, Cinnamon, MATE) and xdg-open without a known desktop see it:
# with Quorna installed it must be the one the editor alone gave. Where the
# editor alone gave none (xdg-open's generic mode matches type names literally,
# so an editor of application/xml does not open text/xml there), Quorna may
# open the file: it takes nothing from another application.
sample=$(mktemp --suffix=.xml)
printf '<?xml version="1.0"?>\n<r>x</r>\n' >"$sample"
openers() { # sets gio_default, xdg_type, xdg_default
    local out
    out=$(gio mime application/xml 2>/dev/null || true)
    gio_default=$(sed -n 's/^Default application for .*: //p' <<<"$out")
    xdg_type=$(XDG_CURRENT_DESKTOP=X-Generic xdg-mime query filetype "$sample")
    xdg_default=$(XDG_CURRENT_DESKTOP=X-Generic xdg-mime query default "$xdg_type")
}
check_openers() { # $1: when; the editor's own openers in base_gio, base_xdg
    local out
    openers
    if [ "$gio_default" = "$base_gio" ]; then
        pass "$1: the desktop keeps ${gio_default:-no application} as the opener of XML files"
    else
        fail "$1: the desktop's opener of XML files became ${gio_default:-none} (was ${base_gio:-none})"
    fi
    if [ "$xdg_default" = "$base_xdg" ]; then
        pass "$1: xdg-open (generic) keeps ${xdg_default:-no application} for $xdg_type"
    elif [ -z "$base_xdg" ]; then
        echo "note $1: xdg-open (generic) had no application for $xdg_type; now $xdg_default"
    else
        fail "$1: xdg-open (generic) opens $xdg_type with $xdg_default (was $base_xdg)"
    fi
    out=$(gio mime application/xml 2>/dev/null || true)
    if [[ $out == *quorna* ]]; then
        pass "$1: Quorna is among the applications for XML files (Open with)"
    else
        fail "$1: Quorna is not offered for XML files"
    fi
}
if installed quorna; then
    apt_purge quorna
fi
for editor in "${editors[@]}"; do
    editor_was_installed=false
    installed "$editor" && editor_was_installed=true
    apt_install "$editor"
    openers
    base_gio=$gio_default
    base_xdg=$xdg_default
    apt_install "./$deb"
    check_openers "$editor installed before quorna"
    apt_purge quorna
    if ! $editor_was_installed; then
        apt_purge "$editor"
        apt_install "./$deb"
        apt_install "$editor"
        check_openers "$editor installed after quorna"
        apt_purge quorna
        apt_purge "$editor"
    else
        echo "skip $editor installed after quorna: it was installed before this check, and stays"
    fi
done
rm -f "$sample"

# 5. Installing and removing leaves nothing of the package behind.
apt_install "./$deb"
mapfile -t files < <(dpkg -L quorna | while read -r p; do [ -d "$p" ] || echo "$p"; done)
if [ -x /usr/bin/quorna-search ] && quorna-search -q -e forge /usr/lib/quorna/Samples; then
    pass "installed: quorna-search finds a row in the samples"
else
    fail "installed: quorna-search does not run from the package"
fi
apt_purge quorna
left=()
for p in "${files[@]}"; do
    [ -e "$p" ] || [ -L "$p" ] && left+=("$p")
done
if [ ${#left[@]} -eq 0 ]; then
    pass "removal: none of the ${#files[@]} files of the package is left"
else
    fail "removal left: ${left[*]}"
fi

if [ "$failures" -eq 0 ]; then
    echo "check-package: all checks passed"
else
    echo "check-package: $failures check(s) failed"
    exit 1
fi
