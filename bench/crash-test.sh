#!/usr/bin/env bash
# Kills a process that saves settings at random moments ROUNDS times (default
# 1000) and checks the settings file after each kill. Uses a scratch settings
# folder and a private network namespace (JUCE may open sockets).
set -euo pipefail

build=${OSTRA_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

args=(-n); [[ $(id -u) -ne 0 ]] && args=(-rn)
unshare "${args[@]}" env HOME="$scratch" XDG_CONFIG_HOME="$scratch" DISPLAY=:4242 \
    bash -c 'ip link set lo up && exec "$0" "$@"' "$build/bench/ostra-bench-settings-crash" "${1:-1000}"
