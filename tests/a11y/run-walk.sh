#!/usr/bin/env bash
# Runs the screen-reader walk of the station on a display of its own (Xvfb) with a D-Bus session
# of its own, in which the accessibility bus and registry (at-spi2-core) start on first use.
# usage: run-walk.sh PROGRAM SOURCE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- /usr/bin/python3 "$here/station_walk.py" "$@"
