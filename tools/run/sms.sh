#!/usr/bin/env bash
# Makes the simulated modem of a running `make run` receive a short message, as if the network
# delivered it; the console logs it (or the command-line demo's monitor reports it).
#   tools/run/sms.sh FROM TEXT...        e.g. tools/run/sms.sh +4930123456 Hello there
# BUILD names the build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build}
control=$build/run/gsmsim.in
if [ $# -lt 2 ]; then
  echo "usage: $0 FROM TEXT..." >&2
  exit 2
fi
from=$1
shift
if [ ! -p "$control" ]; then
  echo "$0: no simulated modem of 'make run' ($control is missing); start 'make run' first" >&2
  exit 1
fi
# A pipe without a reader would block the write: the simulator must be running.
if ! timeout 2 bash -c 'printf "%s\n" "$1" >"$2"' _ "sms $from $*" "$control"; then
  echo "$0: the simulated modem of 'make run' is not running" >&2
  exit 1
fi
echo "message from $from sent to the simulated modem"
