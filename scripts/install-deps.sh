#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
set -eu
packages=(g++ make cmake pkg-config libncurses-dev libgtest-dev libgmock-dev
          libbenchmark-dev libvterm-dev zlib1g-dev clang libclang-rt-14-dev
          libboost-math-dev libboost-dev libcli11-dev nlohmann-json3-dev
          chromium fonts-dejavu-core)
# The classroom's page and browser test need node and npm; a node from
# elsewhere (one that brings its own npm) is taken as it is.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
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
