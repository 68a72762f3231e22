#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
# Installing needs root or sudo; when everything is installed it needs neither.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config ccache libcrypt-dev libsodium-dev
    juce-modules-source
    liblo-dev liblo-tools python3-liblo python3-junitparser python3-pil
    libfftw3-dev libmysofa-dev libmysofa1
    zlib1g-dev libpng-dev libjpeg-dev libogg-dev libvorbis-dev libflac-dev
    libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev libasound2-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    xvfb xauth x11-utils xdotool gdb iproute2 util-linux python3 zip rsync libxml2-utils
    fonts-lato fonts-dotgothic16 fonts-dejavu-core bootstrap-icons
)

# The fuzz targets (cmake -DVORNA_FUZZ=ON) need clang with libFuzzer: pass --fuzz.
# The benchmarks' references (not dependencies of the program): pass --bench.
for option in "$@"; do
    case "$option" in
        --fuzz)  PACKAGES+=(clang libclang-rt-dev) ;;
        --bench) PACKAGES+=(libzita-convolver-dev) ;;
        *)       echo "usage: $0 [--fuzz] [--bench]" >&2; exit 2 ;;
    esac
done

# How long to wait, in all, while another package manager holds its lock.
LOCK_WAIT_SECONDS="${APT_LOCK_WAIT_SECONDS:-600}"

# One query for all of them (a query per package costs a second at every launch). It exits
# non-zero when one of them was never installed, which is just what this looks for.
installed=" $( { dpkg-query -W -f='${Package}:${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true; } \
    | awk -F: '/install ok installed/ {printf "%s ", $1}')"
missing=()
for p in "${PACKAGES[@]}"; do
    case "$installed" in
        *" $p "*) ;;
        *) missing+=("$p") ;;
    esac
done

[ ${#missing[@]} -gt 0 ] || exit 0

echo "Installing the missing Debian packages (needs root or sudo): ${missing[*]}"

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "Cannot install: not root and no sudo. As root, run: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    SUDO=(sudo)
fi

deadline=$((SECONDS + LOCK_WAIT_SECONDS))

# apt-get, retried while another package manager (an install, an unattended upgrade) holds
# the lock, until the deadline; apt waits for the dpkg lock itself within the time left.
apt_get() {
    local output
    output=$(mktemp)
    while true; do
        local left=$((deadline - SECONDS))
        [ "$left" -gt 0 ] || left=0
        if "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>&1 \
                | tee "$output"; then
            rm -f "$output"
            return 0
        fi
        if ! grep -q "Could not get lock" "$output"; then
            rm -f "$output"
            return 1
        fi
        if [ "$SECONDS" -ge "$deadline" ]; then
            rm -f "$output"
            echo "Gave up after waiting ${LOCK_WAIT_SECONDS} s for another package manager to release its lock" \
                 "(see above). Run $0 again once it has finished." >&2
            return 1
        fi
        left=$((deadline - SECONDS))
        echo "Another package manager holds the lock; waiting (at most ${left} s more)..."
        sleep $((left < 5 ? left : 5))
    done
}

apt_get update -qq
apt_get install -y -qq "${missing[@]}"
