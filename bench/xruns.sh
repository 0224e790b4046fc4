#!/usr/bin/env bash
# Counts xruns on a JACK dummy server at 256 frames over SECONDS (default 60),
# first with a callback that does nothing, then with the whole session, so
# any xrun the session causes stands out. Runs in a private network namespace.
set -euo pipefail

build=${OSTRA_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
seconds=${1:-60}

if [[ -z ${OSTRA_IN_NAMESPACE:-} ]]; then
    args=(-n); [[ $(id -u) -ne 0 ]] && args=(-rn)
    exec unshare "${args[@]}" env OSTRA_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

export JACK_DEFAULT_SERVER=ostra-test-5 JACK_NO_START_SERVER=1
# OSTRA_JACK_REALTIME=1 runs the server's thread with real-time priority (root or rtprio needed).
scheduling=--no-realtime
[[ -n ${OSTRA_JACK_REALTIME:-} ]] && scheduling=-R
jackd "$scheduling" -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 -C 2 -P 2 > /dev/null 2>&1 &
jack=$!
trap 'kill -TERM $jack; wait $jack 2> /dev/null || true' EXIT
jack_wait -w -t 10 > /dev/null

for mode in bypass session; do
    "$build/bench/ostra-bench-session" xruns "$seconds" "$mode"
done
