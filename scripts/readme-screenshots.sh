#!/usr/bin/env bash
# Makes the README's pictures of the station from the real program: the window-manager test that
# walks through an attempt saves the screens, and they are scaled down into docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target x11_tests >/dev/null
rm -f build/release/screenshots/x11_*.png
xvfb-run -a -s "-screen 0 1024x768x24" sh -c 'openbox >/dev/null 2>&1 & scripts/wait-for-wm.sh &&
  QT_QPA_PLATFORM=xcb build/release/tests/x11_tests --gtest_filter="MainWindowScreens.*"'
mkdir -p docs/screenshots
for name in welcome_with_open_dialog question_page result_page review_page protocol_window; do
  convert "build/release/screenshots/x11_$name.png" -resize 62% -colors 96 \
    "docs/screenshots/$name.png"
done
ls -l docs/screenshots
