#!/usr/bin/env bash
# Installs the Debian packages Quorvalen needs. With --run only what building and running the
# program needs (scripts/run.sh); otherwise also the tools of the test command: tests, benchmarks,
# fuzzing, the X server and window manager for the window tests, packaging.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

build_and_run=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev libxcb1-dev tango-icon-theme
  libpq-dev
  fonts-liberation fonts-dejavu-core
)
testing=(
  clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl time
  clang-14 libclang-rt-14-dev
  xvfb xauth openbox xdotool x11-utils wmctrl x11-session-utils libsm-dev imagemagick
  at-spi2-core dbus-daemon python3-pyatspi
  poppler-utils
  postgresql
  dpkg-dev lintian systemd libxml2-utils xfonts-base
  python3
)

case "${1:-}" in
  --run) packages=("${build_and_run[@]}") ;;
  "") packages=("${build_and_run[@]}" "${testing[@]}") ;;
  *) echo "usage: $0 [--run]" >&2; exit 2 ;;
esac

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
