#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and testing need, and only what is missing.
set -euo pipefail

packages=(g++ cmake ninja-build libgtest-dev libbenchmark-dev libcli11-dev
  clang libclang-rt-14-dev qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
  fonts-dejavu-core xvfb xauth xdotool imagemagick dpkg-dev file libsndfile1-dev pkg-config
  libsoxr-dev espeak-ng sox libtag1-dev flac libsqlite3-dev libsimdjson-dev parallel
  help2man gzip librsvg2-bin bash-completion lintian appstream desktop-file-utils man-db)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
