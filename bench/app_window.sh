#!/usr/bin/env bash
# The page in an app window: tallyglass.exe under Wine (a stand-in for Edge) beside the Linux dev
# host, each shown by Chromium as an app window (bench/app_window.mjs; arguments go through).
# Uses the release build in build/ and the Windows tree in build/windows, as make bench does;
# TALLYGLASS_BIN names another Linux build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TALLYGLASS_BIN:-}" ]; then
  if [ -f "$root/build/build.ninja" ]; then
    cmake --build "$root/build" --target tallyglass-devhost tallyglass-gamedata tallyglass-fake-records >/dev/null
  fi
  export TALLYGLASS_BIN=$root/build
fi
[ -x "$TALLYGLASS_BIN/tallyglass-devhost" ] || { echo "$TALLYGLASS_BIN/tallyglass-devhost missing: build first" >&2; exit 2; }
[ -f "$root/build/windows/browser-standin/msedge.exe" ] || { echo "build/windows missing: make windows" >&2; exit 2; }
exec node "$root/bench/app_window.mjs" "$@"
