#!/usr/bin/env bash
# Builds the program and starts it on the bundled demo base (or on the base given as the argument).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
base=$(realpath "${1:-examples/demo.ask}")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # No desktop here: the program runs on a virtual X server instead.
  echo "Нет дисплея: программа запущена на виртуальном X-сервере (Xvfb)." >&2
  exec xvfb-run -a -s "-screen 0 1280x1024x24" build/release/quorvalen "$base"
fi
exec build/release/quorvalen "$base"
