#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Ostra need.
# Idempotent and silent when everything is already there. Extra package names
# given as arguments (the fuzz and sanitizer scripts' compilers) join the list.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source ableton-link-dev
    libjack-jackd2-dev jackd2 jack-tools
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libcurl4-openssl-dev libssl-dev openssl ca-certificates
    libgtest-dev libgmock-dev libbenchmark-dev
    aubio-tools iproute2 util-linux sox python3 clang-format-19
    liblo-tools tshark ola ableton-link-utils
    xvfb openbox xdotool imagemagick x11-utils libxtst6
    librsvg2-bin file lintian desktop-file-utils appstream man-db systemd
)

packages+=("$@")

missing=()
for package in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    if [[ "$status" != "installed" ]]; then
        missing+=("$package")
    fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
else
    as_root=(sudo)
fi

echo "bootstrap: installing ${missing[*]}" >&2

# jackd2 asks whether to enable realtime limits; answer it so no prompt appears.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${as_root[@]}" debconf-set-selections
# tshark asks whether non-root users may capture; they need not.
echo "wireshark-common wireshark-common/install-setuid boolean false" | "${as_root[@]}" debconf-set-selections

export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq >&2
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 < /dev/null
