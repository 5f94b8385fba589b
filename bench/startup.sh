#!/usr/bin/env bash
# Start-up benchmark: our program against a bare GTK + WebKitGTK window that loads a one-line page
# from a custom scheme, started in turns on one Xvfb server. For each, the time from process
# start until the window is shown (both show it on the first completed load) and the resident
# memory of the whole process tree (the UI process and WebKit's web and network processes) two
# seconds after. Both run with WebKitGTK's defaults otherwise (no WEBKIT_DISABLE_COMPOSITING_MODE):
# the program turns GPU compositing off itself and keeps OpenGL out of its UI process. Goals:
# start-up <= 1.0x the bare window, resident memory and proportional memory (PSS) <= 0.75x each.
#   bench/startup.sh [RUNS]     (default 5; uses the release build in build/, as make bench does)
# Also prints the resident memory per process kind (ui, web, network), each the median on its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
out=$root/build/bench
mkdir -p "$out"
if [ -f "$root/build/build.ninja" ]; then
  cmake --build "$root/build" --target tallyglass >/dev/null
fi
[ -x "$root/build/tallyglass" ] || { echo "build/tallyglass missing: run make build" >&2; exit 2; }

if [ ! -x "$out/bare_window" ] || [ "$root/bench/bare_window.c" -nt "$out/bare_window" ]; then
  cc -O2 -o "$out/bare_window" "$root/bench/bare_window.c" \
    $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
fi
if [ ! -x "$out/startup_probe" ] || [ "$root/bench/startup_probe.cpp" -nt "$out/startup_probe" ]; then
  c++ -O2 -std=c++20 -o "$out/startup_probe" "$root/bench/startup_probe.cpp" -lX11
fi

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")" GDK_BACKEND=x11 NO_AT_BRIDGE=1 HOME=$work

mkdir -p "$work/app"
failed=0
for i in $(seq "$runs"); do
  # Each run starts from the same state: an existing database and profile, like a second start.
  # A run whose window never showed says so and is left out of the medians.
  for who in tallyglass bare; do
    if [ "$who" = tallyglass ]; then probe=(Tallyglass "$work/app" "$root/build/tallyglass")
    else probe=(Bare "$work" "$out/bare_window"); fi
    if line=$("$out/startup_probe" "${probe[@]}" 2>/dev/null); then
      echo "$who $line" >> "$work/results"
    else
      echo "startup: run $i of $who: the window did not show within 60 s" >&2
      failed=$((failed + 1))
    fi
  done
done

python3 - "$work/results" <<'PY'
import json, statistics, sys
runs = {}
try:
    lines = open(sys.argv[1]).readlines()
except FileNotFoundError:
    lines = []
for line in lines:
    name, _, data = line.partition(' ')
    # Only the probe's own measurement lines count.
    try:
        m = json.loads(data)
    except ValueError:
        continue
    if isinstance(m, dict) and 'shown_ms' in m:
        runs.setdefault(name, []).append(m)
if 'tallyglass' not in runs or 'bare' not in runs:
    print("startup: no complete run of both windows", file=sys.stderr)
    sys.exit(1)
med = {n: {k: statistics.median(r[k] for r in rs) for k in rs[0]} for n, rs in runs.items()}
for n in ('tallyglass', 'bare'):
    m = med[n]
    print(f"{n:11s} shown after {m['shown_ms']:7.1f} ms   rss {m['rss_mib']:6.1f} MiB   "
          f"pss {m['pss_mib']:6.1f} MiB   (median of {len(runs[n])})")
    print(f"{'':11s} rss by process: ui {m['ui_rss_mib']:.1f}  web {m['web_rss_mib']:.1f}  "
          f"network {m['net_rss_mib']:.1f} MiB")
t, b = med['tallyglass'], med['bare']
print(f"start-up ratio {t['shown_ms'] / b['shown_ms']:.2f} (goal <= 1.0)   "
      f"memory ratio {t['rss_mib'] / b['rss_mib']:.2f} (goal <= 0.75)   "
      f"pss ratio {t['pss_mib'] / b['pss_mib']:.2f} (goal <= 0.75)")
PY
[ "$failed" = 0 ]
