#!/usr/bin/env bash
# The records view with 20,000 pulls in the program's own window (WebKitGTK under Xvfb, through
# WebKitWebDriver), then the same view in Chromium over the dev host for comparison
# (bench/records_view_window.mjs and bench/records_view.mjs; arguments go to the first).
# Uses the release build in build/, as make bench does, building what both need there first;
# TALLYGLASS_BIN names another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TALLYGLASS_BIN:-}" ]; then
  if [ -f "$root/build/build.ninja" ]; then
    cmake --build "$root/build" --target tallyglass tallyglass-devhost tallyglass-gamedata tallyglass-fake-records >/dev/null
  fi
  export TALLYGLASS_BIN=$root/build
fi
for program in tallyglass tallyglass-devhost; do
  [ -x "$TALLYGLASS_BIN/$program" ] || { echo "$TALLYGLASS_BIN/$program missing: build first" >&2; exit 2; }
done
command -v WebKitWebDriver >/dev/null || { echo "WebKitWebDriver missing (package webkit2gtk-driver)" >&2; exit 2; }
node "$root/bench/records_view_window.mjs" "$@"
echo
exec node "$root/bench/records_view.mjs" --runs 3
