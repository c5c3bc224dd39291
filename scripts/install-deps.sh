#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Quorvalen needs.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-translations-l10n libgl-dev tango-icon-theme
  googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl time
  clang-14 libclang-rt-14-dev
  libxcb1-dev
  xvfb xauth openbox xdotool x11-utils wmctrl x11-session-utils libsm-dev imagemagick
  fonts-liberation fonts-dejavu-core poppler-utils
  dpkg-dev lintian
  python3
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
