# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Shared set-up for run.sh and test.sh: the Debian packages the build needs,
# and the minimum versions of the libraries whose security fixes we rely on.
# Sourced, not run.

# The lists, by what they are for: "window" (debian-packages.txt: what the
# window and quorna-search need to build and run), "test" (the test tools:
# sanitizers, fuzzing, GNU parallel, sshd) and "package" (building and checking
# the Debian package). Each line of a list: "name", or "name >= version" for a
# package that must be at least that version (an older one is upgraded).
quorna_package_lists=(window)
quorna_package_list() {
    local dir list file
    dir=$(dirname "${BASH_SOURCE[0]}")
    for list in "${quorna_package_lists[@]}"; do
        case $list in
        window) file=$dir/debian-packages.txt ;;
        test) file=$dir/debian-test-packages.txt ;;
        package) file=$dir/debian-packaging-packages.txt ;;
        *) echo "setup.sh: no package list named $list" >&2; return 1 ;;
        esac
        grep -v '^[[:space:]]*\(#\|$\)' "$file"
    done
}

quorna_installed_version() {
    dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null | sed -n 's/^install ok installed //p'
}

# Packages not installed at all.
quorna_missing_packages() {
    local name op minimum missing=()
    while read -r name op minimum; do
        [ -n "$(quorna_installed_version "$name")" ] || missing+=("$name")
    done < <(quorna_package_list)
    echo "${missing[@]}"
}

# Installed packages older than their minimum, as "name (installed < minimum)".
quorna_outdated_packages() {
    local name op minimum installed
    while read -r name op minimum; do
        [ "$op" = ">=" ] || continue
        installed=$(quorna_installed_version "$name")
        [ -n "$installed" ] || continue
        if dpkg --compare-versions "$installed" lt "$minimum"; then
            echo "$name ($installed < $minimum)"
        fi
    done < <(quorna_package_list)
}

# quorna_install_packages [LIST]...: the lists named (the window's when none).
quorna_install_packages() {
    local missing outdated upgrade
    quorna_package_lists=("$@")
    [ ${#quorna_package_lists[@]} -gt 0 ] || quorna_package_lists=(window)
    missing=$(quorna_missing_packages)
    outdated=$(quorna_outdated_packages)
    upgrade=$(echo "$outdated" | sed -n 's/ (.*//p' | tr '\n' ' ')
    upgrade=${upgrade% }
    [ -z "$missing" ] && [ -z "$outdated" ] && return 0
    if [ "$(id -u)" != 0 ]; then
        if [ -n "$outdated" ]; then
            echo "Debian packages older than the versions with the security fixes we rely on:"
            echo "$outdated" | sed 's/^/  /'
        fi
        [ -z "$missing" ] || echo "Missing Debian packages: $missing"
        echo "Run as root:"
        echo "  apt-get update"
        [ -z "$missing" ] || echo "  apt-get install -y $missing"
        [ -z "$upgrade" ] || echo "  apt-get install -y --only-upgrade $upgrade"
        exit 1
    fi
    apt-get update -qq
    if [ -n "$missing" ]; then
        echo "Installing: $missing"
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
        # The ssh test starts an sshd of its own on 127.0.0.1; the system's ssh
        # service, which the package starts on every address, stays off.
        if [[ " $missing " == *" openssh-server "* ]]; then
            if [ -d /run/systemd/system ]; then
                systemctl disable --now ssh.service ssh.socket >/dev/null 2>&1 || true
            else
                invoke-rc.d ssh stop >/dev/null 2>&1 || true
                update-rc.d ssh disable >/dev/null 2>&1 || true
            fi
            echo "Installed openssh-server for the ssh test only; its service is off (systemctl enable --now ssh turns it on)."
        fi
    fi
    if [ -n "$upgrade" ]; then
        echo "Upgrading: $upgrade"
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --only-upgrade $upgrade
    fi
    # A package source without the security updates leaves the old version.
    outdated=$(quorna_outdated_packages)
    if [ -n "$outdated" ]; then
        echo "Still older than required after the upgrade (is bookworm-security in the APT sources?):"
        echo "$outdated" | sed 's/^/  /'
        exit 1
    fi
}

quorna_jobs() {
    nproc 2>/dev/null || echo 2
}

# The account the tests run as when ./test.sh runs as root, so that the cases
# of files and folders it may not read run too (root reads everything).
quorna_test_account=quorna-test
quorna_make_test_account() {
    [ "$(id -u)" = 0 ] || return 0
    id -u "$quorna_test_account" >/dev/null 2>&1 && return 0
    # A password of "*": no password logs in, yet the account is not locked, so
    # the ssh test's own sshd lets its key in.
    useradd --create-home --shell /bin/bash --password '*' \
        --comment "Quorna's tests (./test.sh)" "$quorna_test_account"
    echo "Made the account $quorna_test_account, which the tests run as (userdel -r $quorna_test_account removes it)."
}
