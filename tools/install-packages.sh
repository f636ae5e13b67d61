# Installs the Debian packages named that are not installed yet (sourced by
# tools/build.sh and tools/build-windows.sh): as root, or through sudo when
# it needs no password; otherwise says what to install and ends with 1.
#   install_packages SCRIPT [apt-get options --] PACKAGE...
install_packages() {
    local script="$1"
    shift
    local options=()
    if [ "${1:-}" = "--no-install-recommends" ]; then
        options+=("$1")
        shift
    fi
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
            sudo=(sudo)
        else
            echo "$script: these packages are missing and cannot be installed without root:" >&2
            echo "    ${missing[*]}" >&2
            echo "Install them by hand, for example as root:" >&2
            echo "    apt-get install ${missing[*]}" >&2
            exit 1
        fi
    fi
    echo "Installing: ${missing[*]}"
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${options[@]}" "${missing[@]}"
}
