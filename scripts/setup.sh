# Shared set-up for run.sh and test.sh: the Debian packages the build needs.
# Sourced, not run.

quorna_missing_packages() {
    local pkg missing=()
    while read -r pkg; do
        [ -n "$pkg" ] || continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done < "$(dirname "${BASH_SOURCE[0]}")/debian-packages.txt"
    echo "${missing[@]}"
}

quorna_install_packages() {
    local missing
    missing=$(quorna_missing_packages)
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing: $missing"
        apt-get update -qq
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
    else
        echo "Missing Debian packages. Run as root:"
        echo "  apt-get install -y $missing"
        exit 1
    fi
}

quorna_jobs() {
    nproc 2>/dev/null || echo 2
}
