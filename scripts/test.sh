#!/usr/bin/env bash
# Sets up the machine, builds everything (tests and benchmarks included) and
# runs all tests. The exit code is ctest's.
set -euo pipefail

source "$(dirname "$0")/common.sh"

"$root/scripts/bootstrap.sh"
configure_and_build

# Tests must not see or change the user's settings.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config"

# JUCE falls back to display :0 when DISPLAY is empty, which would put the
# headless tests on the user's screen, or on a test's own Xvfb that may vanish
# under them. Tests that want a display start their own and set it for the
# program they run.
status=0
in_private_network env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" DISPLAY=:4242 \
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600 || status=$?
exit $status
