#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# Usage: scripts/install-deps.sh [--all]
set -eu
# What building the programs and their tests needs (./run, make, make run).
packages=(g++ make cmake pkg-config libncurses-dev libgtest-dev libgmock-dev
          libbenchmark-dev libvterm-dev zlib1g-dev libpng-dev libzip-dev libqrencode-dev
          libboost-math-dev libboost-dev libcli11-dev nlohmann-json3-dev libssl-dev)
# With --all, also what the whole test run, the package and the classroom
# need (./test, make test, make deb, make classroom, make fuzz, CI): clang for
# the fuzzers, dpkg-dev, lintian and debootstrap for the package, tmux for the
# resize tests, Chromium with a font, node and npm for the classroom, nginx
# and openssl for the classroom behind a TLS proxy, systemd for
# systemd-analyze on the service's unit. A node from elsewhere (one that
# brings its own npm) is taken as it is.
if [ "${1:-}" = --all ]; then
  packages+=(clang libclang-rt-14-dev dpkg-dev lintian debootstrap tmux chromium fonts-dejavu-core
             poppler-utils nginx openssl systemd)
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Not root and no sudo: as root, run apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
