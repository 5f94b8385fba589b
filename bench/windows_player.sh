#!/usr/bin/env bash
# The program for Windows players beside the Linux dev host, in one run: the time from start to
# the page served (the first 200 answer for "/" at the address the program prints), best of
# --runs, and the memory of each when idle (resident set, 5 s after the page was served, no
# browser connected; under Wine that is the process Linux sees, Wine's own libraries included,
# wineserver not). Then the sizes of the installer and the portable zip.
#
#   bench/windows_player.sh [--linux DIR] [--windows DIR] [--runs N]
#
# --linux: a Linux build tree with tallyglass-devhost (default build/); --windows: the Windows
# tree (default build/windows). Wine runs in a prefix of its own, made first and warmed by one
# start that is not counted.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux="$root/build"
windows="$root/build/windows"
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --linux) linux=${2:?}; shift 2 ;;
    --windows) windows=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    *) echo "usage: bench/windows_player.sh [--linux DIR] [--windows DIR] [--runs N]" >&2; exit 2 ;;
  esac
done
linux=$(cd "$linux" && pwd) windows=$(cd "$windows" && pwd)
for program in "$linux/tallyglass-devhost" "$windows/tallyglass.exe"; do
  [ -x "$program" ] || { echo "windows_player: $program is missing; build it first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tallyglass-windows-player.XXXXXX)
pid=""
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" no_proxy=127.0.0.1
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  wineserver --kill 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }

# Starts "$@" in a fresh folder; sets pid, url, served (seconds from start to the page served).
start() {
  local dir out t0 line
  dir=$(mktemp -d "$work/run.XXXXXX")
  out="$dir/out"
  t0=$(now)
  (cd "$dir" && exec "$@" >"$out" 2>/dev/null) &
  pid=$!
  url=""
  for _ in $(seq 1 6000); do
    line=$(grep -m1 -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$out" 2>/dev/null || true)
    if [ -n "$line" ] && [ "$(curl -s -o /dev/null -w '%{http_code}' "$line")" = 200 ]; then
      url=$line
      served=$(awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.3f", a - b }')
      return 0
    fi
    sleep 0.01
  done
  echo "windows_player: $* did not serve the page" >&2
  exit 1
}

# Ends the program started last: the page's Close for tallyglass.exe, SIGTERM for the dev host.
finish() {
  local token=${url##*token=}
  curl -s -o /dev/null -X POST -H "X-Tallyglass-Token: $token" "${url%%/\?*}/quit" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

rss_mib() { ps -o rss= -p "$1" | awk '{ printf "%.1f", $1 / 1024 }'; }

# One server from the prefix's boot to the cleanup, so that no start pays for one and none races
# to make one; the prefix's own processes it keeps hold no output of ours.
mkdir -p "$WINEPREFIX"
wineserver -p600 </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1
start wine "$windows/tallyglass.exe" --no-browser
finish

best() { printf '%s\n' "$@" | sort -n | head -1; }
linux_times=() windows_times=()
for _ in $(seq 1 "$runs"); do
  start "$linux/tallyglass-devhost"
  linux_times+=("$served")
  finish
  start wine "$windows/tallyglass.exe" --no-browser
  windows_times+=("$served")
  finish
done

start "$linux/tallyglass-devhost"
sleep 5
linux_rss=$(rss_mib "$pid")
finish
start wine "$windows/tallyglass.exe" --no-browser
sleep 5
windows_rss=$(rss_mib "$pid")
finish

version=$(sed -n 's/^project(tallyglass VERSION \([^ ]*\).*/\1/p' "$root/CMakeLists.txt")
size_mib() { stat -c %s "$1" | awk '{ printf "%.1f", $1 / 1048576 }'; }
printf '%-34s %12s %12s\n' "" "Linux" "Wine"
printf '%-34s %11.3fs %11.3fs\n' "start to page served (best of $runs)" \
  "$(best "${linux_times[@]}")" "$(best "${windows_times[@]}")"
printf '%-34s %9s MiB %9s MiB\n' "idle memory (resident)" "$linux_rss" "$windows_rss"
for f in "Tallyglass-Setup-$version.exe" "Tallyglass-$version-windows-x64.zip" tallyglass.exe; do
  if [ -f "$windows/$f" ]; then printf '%-34s %9s MiB\n' "$f" "$(size_mib "$windows/$f")"; fi
done
