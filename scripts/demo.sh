#!/usr/bin/env bash
# Sets up the machine, builds Ostra and plays the demo drum loop (124 BPM)
# into it, on an audio server of its own that needs no sound card: watch the
# tempo settle on 124.0 and the frame turn to the main colour. Ostra runs in a
# private network namespace, so its Link, OSC and Art-Net traffic stays here.
set -euo pipefail

source "$(dirname "$0")/common.sh"

"$root/scripts/bootstrap.sh"
configure_and_build ostra ostra_demo

in_private_network bash -c '
    # A JACK server of our own name: a studio server that already runs is left alone.
    export JACK_DEFAULT_SERVER=ostra-demo
    jackd --no-realtime -n ostra-demo -d dummy -r 48000 -p 512 > /dev/null 2>&1 &
    server=$!
    trap "kill $server 2> /dev/null; wait $server 2> /dev/null" EXIT

    for _ in $(seq 100); do
        jack_lsp > /dev/null 2>&1 && break
        sleep 0.1
    done

    "$1" --play "$2"
' demo "$build/app/ostra" "$build/demo/ostra-demo-124bpm.wav"
