#!/usr/bin/env bash
# Sets up the machine, builds Ostra and starts it. For now that is the offline
# analyser on the bundled demo loop; extra arguments go to the analyser
# (for example --json, or --tap 3.0,3.5,4.0,4.5,5.0).
set -euo pipefail

source "$(dirname "$0")/common.sh"

"$root/scripts/bootstrap.sh"
configure_and_build ostra-analyse ostra_demo

demo=$build/demo/ostra-demo-124bpm.wav
in_private_network "$build/tools/ostra-analyse" "$@" "$demo"
