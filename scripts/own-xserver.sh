#!/usr/bin/env bash
# Runs a command (an OpenGL test program) on an X server of its own: Xvfb, 1280 x 1024 x 24,
# Mesa's software renderer. Tests that share one X server take each other's input focus and
# pointer grab, which closes an open drop-down or menu of the other test, and under load the
# shared server refuses connections. Without Xvfb the command runs on $DISPLAY as it is (the
# OpenGL tests skip themselves when there is no display).
#
# A run whose own X connection was refused is tried once more on a new server; any other
# failure is the command's own. The run's own refusal is told by what Qt does then: it writes
# "qt.qpa.xcb: could not connect to display <this server's display>" as a whole line of the
# program's standard error and ends the program with abort() (status 134). A test that quotes
# its children's output (failure messages go to standard output), or a child that could not
# reach another display, is therefore never taken for it.
set -u

if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/own-xserver.XXXXXX") || exit 1
server=""

# Xvfb can miss a SIGTERM that comes just before it goes to sleep, and then sleeps out its
# screen saver's timeout (ten minutes) before it looks again: it is told once a second, and
# killed after five.
stop_server() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    (
      for _ in 1 2 3 4; do
        sleep 1
        kill "$server" 2>/dev/null || exit 0
      done
      sleep 1
      kill -KILL "$server" 2>/dev/null
    ) >/dev/null 2>&1 &
    local nudger=$!
    wait "$server" 2>/dev/null
    kill "$nudger" 2>/dev/null
    wait "$nudger" 2>/dev/null
    server=""
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT
trap 'exit 143' TERM HUP
trap 'exit 130' INT

# Starts a server on a free display (Xvfb picks it and writes it to -displayfd when it takes
# connections) and exports DISPLAY; false when none came up within a minute.
start_server() {
  : >"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  server=$!
  for _ in $(seq 600); do
    if grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; then
      DISPLAY=":$(head -n 1 "$work/display")"
      export DISPLAY
      return 0
    fi
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  echo "own-xserver: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  stop_server
  return 1
}

# Whether the run that ended with status $1 could not connect to this server itself.
refused_here() {
  [ "$1" -eq 134 ] && grep -qFx "qt.qpa.xcb: could not connect to display $DISPLAY" "$work/errors"
}

# The program's standard error passes through and is kept in $work/errors.
mkfifo "$work/errors.fifo" || exit 1
for attempt in 1 2; do
  start_server || exit 1
  tee "$work/errors" <"$work/errors.fifo" >&2 &
  copier=$!
  "$@" 2>"$work/errors.fifo"
  rc=$?
  wait "$copier"
  stop_server
  if [ "$rc" -eq 0 ] || [ "$attempt" -eq 2 ] || ! refused_here "$rc"; then
    exit "$rc"
  fi
  echo "own-xserver: the X server refused the program's connection; trying once more on a new server" >&2
done
