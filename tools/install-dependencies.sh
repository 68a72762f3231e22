#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config ccache libcrypt-dev
    juce-modules-source
    liblo-dev liblo-tools python3-liblo
    libkissfft-dev libmysofa-dev libmysofa1
    zlib1g-dev libpng-dev libjpeg-dev libogg-dev libvorbis-dev libflac-dev
    libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev libasound2-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    xvfb xauth x11-utils iproute2 util-linux python3
    fonts-lato fonts-dotgothic16 fonts-dejavu-core bootstrap-icons
)

# The fuzz targets (cmake -DVORNA_FUZZ=ON) need clang with libFuzzer: pass --fuzz.
# The benchmarks' references (not dependencies of the program): pass --bench.
for option in "$@"; do
    case "$option" in
        --fuzz)  PACKAGES+=(clang libclang-rt-dev) ;;
        --bench) PACKAGES+=(libzita-convolver-dev libfftw3-dev) ;;
    esac
done

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
