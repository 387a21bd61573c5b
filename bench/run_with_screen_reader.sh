#!/bin/sh
# Runs bench_downloadscreen on X (Xvfb) with the accessibility bus and a screen reader listening
# (screen_reader_listener.py). Needs Debian's xvfb, dbus, at-spi2-core and python3-pyatspi.
# Usage: run_with_screen_reader.sh BENCH_BINARY
here=$(cd "$(dirname "$0")" && pwd)
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ZELP_BENCH_ACCESSIBLE=1
export BENCH="$1" LISTENER="$here/screen_reader_listener.py"
exec xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- sh -c '
  /usr/libexec/at-spi-bus-launcher --launch-immediately & bus=$!
  sleep 1
  /usr/bin/python3 "$LISTENER" & listener=$!
  sleep 2
  "$BENCH"; rc=$?
  kill $listener; sleep 1; kill $bus; exit $rc' 2>&1 \
  | grep -v -e "^dbus-daemon" -e "XDG_RUNTIME_DIR" -e "SpiRegistry" -e "^QStandardPaths"
