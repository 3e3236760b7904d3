#!/usr/bin/env bash
# Starts the built console offscreen, checks that it is still up after its window is shown, and
# closes it again by its PID.
set -u
exe=$1
QT_QPA_PLATFORM=offscreen "$exe" &
pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"
  echo "the console exited early with status $?" >&2
  exit 1
fi
kill -TERM "$pid"
wait "$pid" 2>/dev/null
echo "the console started and was closed"
