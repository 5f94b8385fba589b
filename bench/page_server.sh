#!/bin/sh
# The page server (the dev host's, which tallyglass.exe serves players with) under load and under
# attack from a local client, on 127.0.0.1 only:
#   - ApacheBench: 5000 GetVersion calls with the token, 500 at once (requests/s, failures);
#   - memory after a burst of oversized bodies without the token, against idle memory;
#   - a call's time while 200 slow senders are connected (bench/page_server_attack.py).
#
#   bench/page_server.sh [DEVHOST]     default build/tallyglass-devhost (make build)
#
# Each part is bounded: ab by its count, the attacks by their rounds (about 40 s in all).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
devhost=${1:-$root/build/tallyglass-devhost}
command -v ab >/dev/null || { echo "page_server.sh: needs ab (apache2-utils)" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
"$devhost" > out.txt 2> err.txt &
pid=$!
for _ in $(seq 100); do grep -q "listening on" out.txt 2>/dev/null && break; sleep 0.1; done
address=$(sed -n 's/^listening on //p' out.txt)
port=$(echo "$address" | sed 's|http://127.0.0.1:\([0-9]*\)/.*|\1|')
token=${address##*token=}
printf '{"name":"handler.App.GetVersion","args":[]}' > call.json

echo "page server: $devhost (pid $pid, port $port)"
for run in 1 2 3; do
  ab -q -n 5000 -c 500 -p call.json -T application/json -H "X-Tallyglass-Token: $token" \
    "http://127.0.0.1:$port/call" > ab.txt 2>&1 || true
  echo "ab run $run: $(grep -E '^Requests per second' ab.txt | tr -s ' ')," \
       "$(grep -E '^(Failed requests|Non-2xx responses)' ab.txt | tr -s ' ' | paste -sd, -)"
done
python3 "$root/bench/page_server_attack.py" "$pid" "$port" "$token"
