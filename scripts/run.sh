#!/usr/bin/env bash
# Builds the program and starts it on the bundled demo base (or on the base given as the argument).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
base=$(realpath "${1:-examples/demo.ask}")
exec build/release/quorvalen "$base"
