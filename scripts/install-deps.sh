#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages this project needs that are not installed yet.
# Safe to run again and again: it does nothing when everything is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  qt6-base-dev qt6-translations-l10n
  libsqlitecpp-dev libsqlite3-dev
  libzip-dev libexpat1-dev
  libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libxlsxwriter-dev
  poppler-utils
  xvfb xauth imagemagick
  clang-format
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
