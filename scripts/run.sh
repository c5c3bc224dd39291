#!/usr/bin/env bash
# Builds the program and shows the bundled demo base (or the base given as the argument).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(nproc)"
build/release/qvbase info "${1:-examples/demo.ask}"
