#!/usr/bin/env bash
# Waits until a window manager has taken the X display named by DISPLAY (it then announces itself
# on the root window), at most thirty seconds: a busy machine starts it slowly.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && exit 0
  sleep 0.1
done
echo "no window manager came up on $DISPLAY" >&2
exit 1
