#!/usr/bin/env bash
# Builds the fuzzers (clang with libFuzzer, AddressSanitizer and UBSan) in
# build-fuzz/ and runs each for the given number of seconds (default 600),
# one after another, at low priority, inside a private network namespace.
#
#   scripts/fuzz.sh [seconds] [entry...]      entries: osc_datagram colour_datagram
#       settings_file mapping_document midi_bytes audio_file (default: all)
#
# Each run starts from the checked-in seeds (tests/fuzz/corpus/<entry>) plus
# what earlier runs found (build-fuzz/corpus/<entry>). Crashes, hangs and
# memory blow-ups land in build-fuzz/artifacts/<entry>/; a fixed one belongs in
# tests/fuzz/regressions/<entry>/, where the normal test run replays it.
# Prints one line per entry: executions, coverage (cov, ft) and findings.
set -euo pipefail

source "$(dirname "$0")/common.sh"

seconds=${1:-600}
shift || true
entries=("$@")
if [[ ${#entries[@]} -eq 0 ]]; then
    entries=(osc_datagram colour_datagram settings_file mapping_document midi_bytes audio_file)
fi

fuzz_build=${OSTRA_FUZZ_BUILD_DIR:-$root/build-fuzz}
# clang-14 is Debian 12's clang; a newer one works as well.
cc=${OSTRA_FUZZ_CC:-clang}
cxx=${OSTRA_FUZZ_CXX:-clang++}

if [[ -z ${OSTRA_FUZZ_CC:-} ]]; then
    "$root/scripts/bootstrap.sh" clang libclang-rt-14-dev
fi

cmake -S "$root" -B "$fuzz_build" -G Ninja \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O1" -DCMAKE_CXX_FLAGS_RELEASE="-O1" \
    -DOSTRA_BUILD_TESTS=ON -DOSTRA_SANITIZE=address,undefined -DOSTRA_FUZZ=ON > /dev/null

targets=()
for entry in "${entries[@]}"; do
    targets+=(--target "ostra_fuzz_$entry")
done
nice -n 10 cmake --build "$fuzz_build" -j "$(nproc)" "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}
# Third-party code only in the suppressions, each explained there.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/sanitizers/ubsan.supp}

printf '%-18s %8s %12s %8s %8s %8s  %s\n' entry seconds executions cov ft corpus "crash/timeout/oom files"
for entry in "${entries[@]}"; do
    corpus=$fuzz_build/corpus/$entry
    artifacts=$fuzz_build/artifacts/$entry
    log=$fuzz_build/logs/$entry-$(date -u +%Y%m%d-%H%M%S).log
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"

    # Fork mode keeps going after a finding, so one known fault does not end the run.
    in_private_network env HOME="$scratch" XDG_CONFIG_HOME="$scratch" DISPLAY=:4242 \
        nice -n 10 "$fuzz_build/tests/fuzz/ostra_fuzz_$entry" \
            -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
            -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$artifacts/" "$corpus" "$root/tests/fuzz/corpus/$entry" \
            > "$log" 2>&1 || true

    last=$(grep -E '^#[0-9]+: +cov:' "$log" | tail -n 1 || true)
    executions=$(sed -nE 's/^#([0-9]+):.*/\1/p' <<< "$last")
    cov=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<< "$last")
    ft=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<< "$last")
    corp=$(sed -nE 's/.*corp: ([0-9]+).*/\1/p' <<< "$last")
    findings=$(find "$artifacts" -type f | wc -l)
    printf '%-18s %8s %12s %8s %8s %8s  %s\n' "$entry" "$seconds" "${executions:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$findings (log: $log)"
done
