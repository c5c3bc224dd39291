#!/usr/bin/env bash
# Builds everything and runs every test: the release build with warnings as errors, the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target over its
# seeds and kept findings. Nothing here is random: a run passes or fails for an input someone made.
# Each test keeps to settings and data folders of its own; ctest hands the tests a hostile
# station's folders (tests/CMakeLists.txt), so one that read the machine's station fails anywhere.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
scripts/check-format.sh
scripts/check-layers.py
export QT_QPA_PLATFORM=offscreen

# scripts/run.sh shares this build folder with the tests and benchmarks turned off.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=ON -DQV_BENCH=ON \
  -DQV_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure --no-tests=error -j "$jobs" --timeout 600 -LE x11
# Window-manager tests: a real X server with a window manager. Once in a while openbox does not
# take a fresh display on a busy machine; it is started once more before the tests give up.
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c \
  '{ openbox >/dev/null 2>&1 & scripts/wait-for-wm.sh; } ||
   { openbox >/dev/null 2>&1 & scripts/wait-for-wm.sh; } &&
   ctest --test-dir build/release --output-on-failure --no-tests=error -L x11 --timeout 180'

# The Debian package: lintian finds no error in it, installed it sets the exam station up (the
# service's account, folders and units, the kiosk session), and unpacked it runs as a station for
# two accounts.
scripts/package-test.sh

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=ON \
  -DQV_WERROR=ON
cmake --build build/asan -j "$jobs"
# Leaks are checked in the core; Qt's own caches would be reported as leaks in the window tests.
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan --output-on-failure --no-tests=error \
  -j "$jobs" --timeout 900 -L core
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build/asan --output-on-failure --no-tests=error \
  -j "$jobs" --timeout 900 -L gui

# Every seed and kept finding of every fuzz target, without exploring (scripts/fuzz.sh explore
# does that, apart from the test command).
scripts/fuzz.sh replay
echo "All tests passed."
