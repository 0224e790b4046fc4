#!/usr/bin/env bash
# Sets up the machine, builds Ostra and starts it in a private network
# namespace, so its Link, OSC and Art-Net traffic stays on this machine.
# Extra arguments go to the program (for example --headless, or --help).
set -euo pipefail

source "$(dirname "$0")/common.sh"

"$root/scripts/bootstrap.sh"
configure_and_build ostra

in_private_network "$build/app/ostra" "$@"
