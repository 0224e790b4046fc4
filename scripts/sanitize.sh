#!/usr/bin/env bash
# Builds the tests with sanitizers in a folder of their own and runs them in a
# private network namespace, holding the heavy-tests lock:
#
#   scripts/sanitize.sh asan [ctest regex]   AddressSanitizer + UBSan, build-asan/, whole suite
#   scripts/sanitize.sh tsan [ctest regex]   ThreadSanitizer, build-tsan/, the threaded parts
#   scripts/sanitize.sh rtsan [ctest regex]  RealtimeSanitizer (clang 20 or newer, default
#                                            clang++-22), build-rtsan/, the tests that run
#                                            our audio callbacks (marked OSTRA_NONBLOCKING)
#
# A sanitizer's report fails the test it happens in. Suppressions (third-party
# code only, each explained) are in scripts/sanitizers/. The output of each run
# is kept in <build folder>/sanitize-<time>.log.
set -euo pipefail

source "$(dirname "$0")/common.sh"

kind=${1:?usage: sanitize.sh asan|tsan|rtsan [ctest regex]}
filter=${2:-}
suppressions=$root/scripts/sanitizers
compilers=()

case $kind in
    asan)
        build=${OSTRA_SANITIZE_BUILD_DIR:-$root/build-asan}
        sanitize=address,undefined
        targets=(all)
        export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1}
        export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$suppressions/lsan.supp:print_suppressions=0}
        export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$suppressions/ubsan.supp}
        ;;
    tsan)
        build=${OSTRA_SANITIZE_BUILD_DIR:-$root/build-tsan}
        sanitize=thread
        # Beat clock and tracker clear requests (engine), value exchange and
        # settings (app), Link handlers (link), colour receiver (outputs ui), MIDI
        # queues and clock (midi), JACK MIDI (midi_jack).
        targets=(ostra_engine_tests ostra_app_tests ostra_link_tests ostra_outputs_ui_tests
                 ostra_midi_tests ostra_midi_jack_tests)
        if [[ -z $filter ]]; then
            filter='^(BeatClock|RealtimeTracker|TrackerSimulation|ValueExchange|Preferences|Session|LinkOutput|TransportAligner|ColorReceiver|MidiManager|MidiClock|MidiJack|BeatOutputStep)'
        fi
        export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=0:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp}
        ;;
    rtsan)
        build=${OSTRA_SANITIZE_BUILD_DIR:-$root/build-rtsan}
        sanitize=realtime
        compilers=(-DCMAKE_C_COMPILER="${OSTRA_RTSAN_CC:-clang-22}" -DCMAKE_CXX_COMPILER="${OSTRA_RTSAN_CXX:-clang++-22}")
        if [[ -z ${OSTRA_RTSAN_CXX:-} ]]; then
            "$root/scripts/bootstrap.sh" clang-22 libclang-rt-22-dev
        fi
        targets=(ostra_engine_tests ostra_outputs_tests ostra_app_tests)
        if [[ -z $filter ]]; then
            filter='^(RealtimeTracker|TrackerSimulation|Metronome|Session)'
        fi
        export RTSAN_OPTIONS=${RTSAN_OPTIONS:-halt_on_error=1:suppressions=$suppressions/rtsan.supp}
        ;;
    *)
        echo "usage: sanitize.sh asan|tsan|rtsan [ctest regex]" >&2
        exit 2
        ;;
esac

# GCC unless told otherwise, as the normal build: its runtime is a shared
# library, so the embedding library links as it does without sanitizers.
cmake -S "$root" -B "$build" -G Ninja "${compilers[@]}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1" \
    -DOSTRA_BUILD_TESTS=ON -DOSTRA_SANITIZE="$sanitize" > /dev/null

build_args=()
for target in "${targets[@]}"; do
    build_args+=(--target "$target")
done
nice -n 10 cmake --build "$build" -j "$(nproc)" "${build_args[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config"

# The real-time probe traps every system call on its thread, the sanitizer
# runtime's own too (its shadow and fake stacks are mapped on demand): those
# tests speak for the plain build only. RealtimeSanitizer covers the callbacks.
probe_tests='(AllocatesNothing|RealtimeSafe|ProbeSees|WithoutASystemCall)'
ctest_args=(--test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 1200)
[[ -n $filter ]] && ctest_args+=(-R "$filter")
[[ $kind != rtsan ]] && ctest_args+=(-E "$probe_tests")

log=$build/sanitize-$(date -u +%Y%m%d-%H%M%S).log
status=0
flock /tmp/ostra-heavy-tests.lock \
    bash -c "$(declare -f in_private_network); in_private_network \"\$@\"" _ \
    env HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" DISPLAY=:4242 \
    nice -n 10 ctest "${ctest_args[@]}" > "$log" 2>&1 || status=$?
tail -n 40 "$log"
echo "sanitize.sh $kind: ctest exit $status; full output in $log"
exit $status
