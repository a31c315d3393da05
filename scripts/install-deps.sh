#!/usr/bin/env bash
# Installs the Debian packages TALVO needs to build, run and test.
set -euo pipefail
packages=(build-essential cmake pkg-config libncurses-dev libsndfile1-dev portaudio19-dev libfftw3-dev
          libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev tmux sox xxd python3 python3-numpy
          man-db groff-base)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y "${missing[@]}"
fi
