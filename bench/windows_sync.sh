#!/usr/bin/env bash
# One world, synchronised side by side by the Linux tallyglass-cli and by tallyglass-cli.exe under
# Wine: a fresh Wine prefix whose Windows profile holds the CN client's Player.log, a generated
# game data folder inside the prefix (C:\GFL2\GF2_Data), and one fake record service on
# 127.0.0.1 that both ask. The Linux program finds the same log and tables through the prefix.
#
# Prints each program's synchronisation time (the best of --runs, each into an empty store) and
# the ratio, then checks that the two stores agree with each other and with the service: the
# answers, the pulls stored (against the service's history), the statistics of every pool type,
# the JSON export apart from its export time, and the CSV export byte for byte. Exits non-zero on
# any difference; the Windows tests run it with a small world for that check alone.
#
#   bench/windows_sync.sh [--linux DIR] [--windows DIR] [--pulls SPEC] [--runs N]
#
# --linux: a Linux build tree with tallyglass-cli, tallyglass-gamedata and
# tallyglass-fake-records (default build/); --windows: the Windows tree (default build/windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux="$root/build"
windows="$root/build/windows"
pulls="1:1400,3:900,4:300,5:60,6:80,7:80,8:60"
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --linux) linux=${2:?}; shift 2 ;;
    --windows) windows=${2:?}; shift 2 ;;
    --pulls) pulls=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    *) echo "usage: bench/windows_sync.sh [--linux DIR] [--windows DIR] [--pulls SPEC] [--runs N]" >&2
       exit 2 ;;
  esac
done
for program in "$linux/tallyglass-cli" "$linux/tallyglass-gamedata" \
               "$linux/tallyglass-fake-records" "$windows/tallyglass-cli.exe"; do
  [ -x "$program" ] || { echo "windows_sync: $program is missing; build it first" >&2; exit 1; }
done

world=$(mktemp -d /tmp/tallyglass-windows-sync.XXXXXX)
service_pid=""
export WINEPREFIX="$world/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  rm -rf "$world"
}
trap cleanup EXIT

# The prefix's server is kept running for the whole measurement, so that no run pays for its
# start; cleanup stops it.
mkdir -p "$WINEPREFIX"
wineserver -p600 </dev/null >/dev/null 2>&1
wineboot --init </dev/null >/dev/null 2>&1
profile=$(ls -d "$WINEPREFIX"/drive_c/users/*/ | grep -v '/Public/$' | head -n1)
game="$WINEPREFIX/drive_c/GFL2/GF2_Data"

token="windows-sync-token"
"$linux/tallyglass-gamedata" "$game/LocalCache/Data" --seed 11 --history "$world/history.json" \
  --pulls "$pulls" >/dev/null
"$linux/tallyglass-fake-records" --port 0 --token "$token" --data "$world/history.json" \
  >"$world/service.out" 2>&1 &
service_pid=$!
port=""
for _ in $(seq 1 200); do
  port=$(grep -oE '127\.0\.0\.1:[0-9]+' "$world/service.out" | grep -oE '[0-9]+$' | head -n1 || true)
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "windows_sync: the record service did not start" >&2; exit 1; }

log="$profile/AppData/LocalLow/SunBorn/少女前线2：追放/Player.log"
mkdir -p "$(dirname "$log")"
printf '%s\r\n' \
  "[Subsystems] Discovering subsystems at path C:/GFL2/GF2_Data/UnitySubsystems" \
  "{\"gacha_record_url\":\"http://127.0.0.1:$port/gacha/record/list\"}" \
  "{\"access_token\":\"$token\",\"uid\":100200300}" >"$log"

ms() { echo $(( $(date +%s%N) / 1000000 )); }
best_linux=0 best_windows=0
for run in $(seq 1 "$runs"); do
  mkdir -p "$world/linux-$run" "$world/windows-$run"
  start=$(ms)
  USERPROFILE="$profile" "$linux/tallyglass-cli" -C "$world/linux-$run" sync cn \
    >"$world/linux-$run/sync.json" 2>"$world/linux-$run/sync.err"
  took=$(( $(ms) - start ))
  if [ "$best_linux" = 0 ] || [ "$took" -lt "$best_linux" ]; then best_linux=$took; fi
  start=$(ms)
  (cd "$world/windows-$run" && wine "$windows/tallyglass-cli.exe" sync cn >sync.json 2>sync.err)
  took=$(( $(ms) - start ))
  if [ "$best_windows" = 0 ] || [ "$took" -lt "$best_windows" ]; then best_windows=$took; fi
done
awk -v p="$pulls" -v r="$runs" -v l="$best_linux" -v w="$best_windows" 'BEGIN {
  printf "pulls %s, the best of %d runs each\n", p, r
  printf "linux   tallyglass-cli sync:      %7.3f s\n", l / 1000
  printf "windows tallyglass-cli.exe sync:  %7.3f s (under Wine)\n", w / 1000
  printf "ratio windows/linux:              %7.2f\n", w / l
}'

# The checks, on the first run's stores.
L="$world/linux-1" W="$world/windows-1"
cli_linux() { USERPROFILE="$profile" "$linux/tallyglass-cli" -C "$L" "$@"; }
cli_windows() { (cd "$W" && wine "$windows/tallyglass-cli.exe" "$@"); }
failed=0
differ() { echo "windows_sync: $1 differ" >&2; failed=1; }

cmp -s "$L/sync.json" "$W/sync.json" || differ "the sync answers"
for type in $(echo "$pulls" | tr ',' '\n' | cut -d: -f1); do
  cmp -s <(cli_linux stats --user 1 --pool-type "$type" --lang en) \
         <(cli_windows stats --user 1 --pool-type "$type" --lang en) ||
    differ "the statistics of pool type $type"
done
cli_linux export --format json --lang en --out "$world/linux.json"
cli_windows export --format json --lang en --out 'export.json'
cli_linux export --format csv --lang en >"$world/linux.csv"
cli_windows export --format csv --lang en >"$world/windows.csv"
cmp -s "$world/linux.csv" "$world/windows.csv" || differ "the CSV exports"
python3 - "$world/linux.json" "$W/export.json" "$world/history.json" <<'EOF' || failed=1
import json, sys
linux, windows, history = (json.load(open(p, encoding="utf-8")) for p in sys.argv[1:])
for f in (linux, windows):
    f["info"].pop("export_timestamp")
if linux != windows:
    sys.exit("windows_sync: the JSON exports differ apart from their export time")
# Every pull the service holds is stored once, in the service's order (it lists newest first).
stored = {}
for pull in windows["gfl2"][0]["list"]:
    stored.setdefault(pull["pool_type"], []).append(
        (int(pull["pool_id"]), int(pull["item_id"]), int(pull["timestamp"])))
served = {t: [(p["pool_id"], p["item"], p["time"]) for p in reversed(pulls)]
          for t, pulls in history["pools"].items() if pulls}
if stored != served:
    sys.exit("windows_sync: the stores do not hold exactly the service's pulls")
EOF
[ "$failed" = 0 ] && echo "the stores, statistics and exports agree"
exit "$failed"
