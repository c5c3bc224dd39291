#!/usr/bin/env bash
# Builds the Debian package of Quorvalen into build/package/ (from the release build) and prints
# its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
rm -rf build/package
cpack --config build/release/CPackConfig.cmake -B build/package >/dev/null
ls build/package/*.deb
