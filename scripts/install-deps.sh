#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need; skips what is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake binutils pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    libcjson-dev zlib1g-dev libstb-dev
    libpng-dev libgif-dev libqrcodegen-dev ninja-build
    zbar-tools xfonts-base fonts-dejavu-core
    nodejs npm
    dosfstools mtools exfatprogs sleuthkit fdisk
    ckermit gkermit python3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
# npm may come with Node.js from elsewhere; only its command matters.
if command -v npm >/dev/null 2>&1; then
    missing=("${missing[@]/npm/}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done

if [ ${#filtered[@]} -gt 0 ]; then
    echo "Installing: ${filtered[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${filtered[@]}"
fi

# Registry packages fetched as source (checked against pinned integrity values).
for f in scripts/fetch-*.sh; do
    [ -e "$f" ] && bash "$f"
done
exit 0
