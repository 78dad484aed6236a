#!/usr/bin/env bash
# `make serve`: two simulated modems and gwd on them with a fresh token; prints the dashboard's
# address and the token, and stops everything on Ctrl-C (or when stdin's pipe closes, for tests).
#   tools/serve/serve.sh [BUILD_DIR] [PORT]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
port=${2:-8080}
gsmsim=$build/sim/gsmsim
gwd=$build/gateway/gwd
for program in "$gsmsim" "$gwd"; do
  [ -x "$program" ] || { echo "make serve: $program is missing; build first (make build)" >&2; exit 1; }
done

# Everything of the run stays under the build tree: ports, store, token, logs.
run=$build/serve
rm -rf "$run"
mkdir -p "$run/ports"
export GATEWAY_PORT_DIR=$run/ports
(umask 077 && head -c 24 /dev/urandom | base64 | tr '+/' '-_' >"$run/token")
token=$(cat "$run/token")

pids=()
cleanup() {
  for fd in 3 4; do eval "exec $fd>&-" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# Each simulated modem reads its control commands from a pipe the script keeps open.
numbers=(+491701230001 +491701230002)
for i in 1 2; do
  mkfifo "$run/sim$i.in"
  "$gsmsim" --model TC35 --number "${numbers[$((i - 1))]}" --link "com$((20 + i))" --quiet \
    <"$run/sim$i.in" >"$run/sim$i.out" 2>"$run/sim$i.log" &
  pids+=($!)
  eval "exec $((2 + i))>\"$run/sim$i.in\""
done
for i in 1 2; do
  for _ in $(seq 100); do
    [ -e "$GATEWAY_PORT_DIR/com$((20 + i))" ] && break
    sleep 0.1
  done
  [ -e "$GATEWAY_PORT_DIR/com$((20 + i))" ] || { echo "make serve: gsmsim $i did not start" >&2; cat "$run/sim$i.log" >&2; exit 1; }
done

cat >"$run/gwd.conf" <<CONF
[store]
path = $run/gwd.db

[http]
listen = 127.0.0.1
port = $port
token_file = $run/token

[modem sim1]
port = $GATEWAY_PORT_DIR/com21
model = TC35

[modem sim2]
port = $GATEWAY_PORT_DIR/com22
model = TC35
CONF

"$gwd" --config "$run/gwd.conf" 2>"$run/gwd.log" &
gwd_pid=$!
pids+=("$gwd_pid")
for _ in $(seq 100); do
  grep -q "API and dashboard on" "$run/gwd.log" && break
  kill -0 "$gwd_pid" 2>/dev/null || { echo "make serve: gwd stopped:" >&2; cat "$run/gwd.log" >&2; exit 1; }
  sleep 0.1
done
grep -q "API and dashboard on" "$run/gwd.log" || { echo "make serve: gwd does not listen" >&2; cat "$run/gwd.log" >&2; exit 1; }

cat <<TEXT
gwd is serving two simulated modems: sim1 ${numbers[0]}, sim2 ${numbers[1]}
  (a message sent through a modem to its own number comes back to it)
dashboard:  http://127.0.0.1:$port/#token=$token
token:      $token   (in $run/token)
try:        curl -H "Authorization: Bearer $token" http://127.0.0.1:$port/api/v1/modems
logs:       $run/gwd.log, $run/sim1.log, $run/sim2.log
Ctrl-C stops everything.
TEXT
wait "$gwd_pid"
