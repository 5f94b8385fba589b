#!/usr/bin/env bash
# The records view with 20,000 pulls in Chromium over the dev host: draw time after the answer
# and frame rate while scrolling the whole list (bench/records_view.mjs; arguments go through).
# Uses the release build in build/, as make bench does, building the dev host and the fake
# world's tools there first; TALLYGLASS_BIN names another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TALLYGLASS_BIN:-}" ]; then
  if [ -f "$root/build/build.ninja" ]; then
    cmake --build "$root/build" --target tallyglass-devhost tallyglass-gamedata tallyglass-fake-records >/dev/null
  fi
  export TALLYGLASS_BIN=$root/build
fi
[ -x "$TALLYGLASS_BIN/tallyglass-devhost" ] || { echo "$TALLYGLASS_BIN/tallyglass-devhost missing: build first" >&2; exit 2; }
exec node "$root/bench/records_view.mjs" "$@"
