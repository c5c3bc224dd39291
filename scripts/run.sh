#!/usr/bin/env bash
# Builds the program alone and starts it on the bundled demo base (or on the base given as the
# argument). A newcomer's first run: only the packages that building and running need are
# installed, and no test or benchmark is built (scripts/test.sh does that).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
# The same build folder as the test command, which turns the tests and benchmarks on again.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF -DQV_BENCH=OFF
cmake --build build/release -j "$(nproc)" --target quorvalen
base=$(realpath "${1:-examples/demo.ask}")

# Started on a display nobody sees, the station would wait for an examinee who never comes: say so
# and how to see it instead.
no_display() {
  cat >&2 <<TEXT
$1
Программа собрана (build/release/quorvalen), но показать её окно негде. Чтобы увидеть станцию:
  - запустите scripts/run.sh в терминале графического сеанса (рабочего стола);
  - или укажите дисплей, на котором работает X-сервер: DISPLAY=:0 scripts/run.sh;
  - или подключитесь по ssh с пересылкой X (ssh -X) и запустите scripts/run.sh там;
  - или, на машине без экрана, запустите виртуальный дисплей и смотрите его через VNC:
      apt-get install xvfb openbox x11vnc
      Xvfb :1 -screen 0 1280x1024x24 &
      DISPLAY=:1 openbox &
      x11vnc -display :1 -localhost -forever &
      DISPLAY=:1 scripts/run.sh
    и откройте в VNC-клиенте localhost:5900 (с другой машины: ssh -L 5900:localhost:5900).
TEXT
  exit 1
}
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  no_display "Нет дисплея: переменные DISPLAY и WAYLAND_DISPLAY не заданы."
fi
if [[ -z "${WAYLAND_DISPLAY:-}" ]] && command -v xdpyinfo >/dev/null && ! xdpyinfo >/dev/null 2>&1; then
  no_display "Дисплей $DISPLAY не отвечает: X-сервер на нём не запущен или не пускает."
fi
exec build/release/quorvalen "$base"
