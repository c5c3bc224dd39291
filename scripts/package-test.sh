#!/usr/bin/env bash
# Builds the Debian package and checks it installed as on a lab station (the service, its account
# and folders, the kiosk session: scripts/installed-station-test.sh). Then unpacks it into a
# scratch folder and uses the unpacked programs as a practice station would: qvbase on the demo
# base, then the station under Xvfb with openbox, once as root and once as another account, each
# with its own scratch configuration and data folders: the station-wide settings of the machine
# that runs the test (/etc/xdg/quorvalen) are never read. The settings dialog's Ok must write the
# settings file into the configuration folder, and an attempt's row must land in the protocol in
# the data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh | tail -1)
scratch=$(mktemp -d /tmp/qv-package-XXXXXX)
chmod 755 "$scratch"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$scratch"' EXIT
lintian --fail-on error,warning "$deb"
# The package installed as on a lab station, with its service, account and kiosk session.
scripts/installed-station-test.sh "$deb"
dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin
demo=$scratch/root/usr/share/quorvalen/demo.ask

"$bin/qvbase" check "$demo"
[[ $("$bin/qvbase" info "$demo" | grep -c '"right_count"') == 33 ]] || { echo "qvbase info: wrong model" >&2; exit 1; }
"$bin/quorvalen" --help | grep -q 'Использование: quorvalen'

# A display of our own that every account may use. Xvfb picks a free number itself and writes it
# once it accepts clients, so a display left by another run is never taken.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -ac -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
for _ in $(seq 300); do [[ -s $scratch/display ]] && break; sleep 0.1; done
[[ -s $scratch/display ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$scratch/display")
# Once in a while openbox has not taken a fresh display here; what it said is shown, and it is
# started once more before the test gives up.
openbox >"$scratch/openbox.log" 2>&1 &
if ! scripts/wait-for-wm.sh; then
  cat "$scratch/openbox.log" >&2
  openbox >>"$scratch/openbox.log" 2>&1 &
  scripts/wait-for-wm.sh || { cat "$scratch/openbox.log" >&2; exit 1; }
fi

# Waits until a condition holds, at most 20 seconds.
wait_for() {
  for _ in $(seq 200); do eval "$1" && return 0; sleep 0.1; done
  echo "timed out waiting for: $1" >&2
  find "$scratch" -path "$scratch/root" -prune -o -type f -print >&2
  xdotool getactivewindow getwindowname >&2 2>/dev/null || true
  import -window root "$scratch/../qv-package-failure.png" 2>/dev/null || true
  return 1
}

# Presses keys in the active window once a window with this title is active.
keys_in() {
  wait_for "xdotool getactivewindow getwindowname 2>/dev/null | grep -q '$1'"
  shift
  xdotool key --delay 50 "$@"
}

station() {
  local user=$1 home=$scratch/home-$1
  mkdir -p "$home/station" "$home/config" "$home/data"
  chown -R "$user" "$home"
  local run=(env DISPLAY="$DISPLAY" XDG_CONFIG_DIRS="$home/station"
             XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
             XDG_RUNTIME_DIR="$home" HOME="$home" QT_QPA_PLATFORM=xcb "$bin/quorvalen" "$demo")
  if [[ $user != root ]]; then run=(runuser -u "$user" -- "${run[@]}"); fi
  "${run[@]}" >"$home/log" 2>&1 &
  local pid=$!
  wait_for "xdotool search --name '^Quorvalen$' >/dev/null"
  xdotool search --name '^Quorvalen$' windowactivate --sync >/dev/null 2>&1 || true

  # Settings: the dialog opens at once (no password), Ok saves.
  keys_in '^Quorvalen$' alt+Cyrillic_te
  keys_in 'Установка параметров' Return
  wait_for "test -s '$home/config/quorvalen/quorvalen.ini'"

  # An attempt: register, finish at once, confirm, close the result message.
  keys_in '^Quorvalen$' alt+Cyrillic_en
  keys_in 'Регистрация' I v a n Tab 1 0 a Return
  keys_in '^Quorvalen$' alt+Cyrillic_ka
  keys_in 'Завершение тестирования' alt+Cyrillic_de
  keys_in 'Результат' Return
  wait_for "grep -q 'Ivan' '$home/data/quorvalen/RESULT.HTM' 2>/dev/null"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "station as $user: settings in $home/config/quorvalen, protocol row in $home/data/quorvalen"
}

# Until each account below names its own folders, the places of a hostile station are in force:
# a password, the lock-down and a protocol folder that does not exist. The test fails the same
# way on every machine if an account's station would read the machine's station.
hostile=$scratch/hostile
mkdir -p "$hostile/etc/quorvalen" "$hostile/config/quorvalen" "$hostile/data/quorvalen"
printf '[Admin]\nPassword=hostile\nALT_TAB=1\nALT_F4=1\nEXIT=0\nFullScreen=1\nOnTop=1\nMenu=0\nResultFilePath=/nonexistent/hostile\n' |
  tee "$hostile/etc/quorvalen/quorvalen.ini" >"$hostile/config/quorvalen/quorvalen.ini"
export XDG_CONFIG_DIRS=$hostile/etc XDG_CONFIG_HOME=$hostile/config XDG_DATA_HOME=$hostile/data
station root
if id nobody >/dev/null 2>&1 && command -v runuser >/dev/null; then
  station nobody
fi
echo "Package test passed."
