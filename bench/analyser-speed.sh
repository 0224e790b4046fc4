#!/usr/bin/env bash
# Times ostra-analyse --json and aubiotrack on the same 10-minute drum-like WAV,
# several runs each, and prints real-time factors (audio duration / median wall
# time). ostra-analyse should reach at least 50x real time.
#
#   bench/analyser-speed.sh [-b BUILD_DIR] [-r RUNS] [-w WAV] [--loop] [--no-netns]
#
#   -b  build directory (default: build-bench, else build); ostra-make-demo and
#       ostra-analyse are built there if they are missing or stale
#   -r  timed runs per program (default 5, after one warm-up run)
#   -w  keep the generated WAV at this path (reused when it already exists)
#   --loop      time with a plain loop even when hyperfine is installed
#   --no-netns  do not re-run inside a private network namespace
#
# By default the script re-runs itself under `unshare -rn` with only loopback up,
# so nothing it starts can reach the network. Uses hyperfine when installed,
# otherwise a plain loop; the median is reported either way.

set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=""
runs=5
wav=""
netns=1
loop=0
seconds=600
rate=44100
bpm=126

while [ $# -gt 0 ]; do
    case "$1" in
        -b) build=$2; shift 2 ;;
        -r) runs=$2; shift 2 ;;
        -w) wav=$2; shift 2 ;;
        --no-netns) netns=0; shift ;;
        --loop) loop=1; shift ;;
        -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done

if [ "$netns" = 1 ] && [ -z "${OSTRA_BENCH_IN_NETNS:-}" ]; then
    args=(-r "$runs")
    [ "$loop" = 1 ] && args+=(--loop)
    [ -n "$build" ] && args+=(-b "$(cd "$build" && pwd)")
    [ -n "$wav" ] && args+=(-w "$(cd "$(dirname "$wav")" && pwd)/$(basename "$wav")")
    exec unshare -rn env OSTRA_BENCH_IN_NETNS=1 bash "$0" "${args[@]}"
fi

if [ -n "${OSTRA_BENCH_IN_NETNS:-}" ]; then
    ip link set lo up 2>/dev/null || true
fi

if [ -z "$build" ]; then
    for candidate in "$root/build-bench" "$root/build"; do
        if [ -f "$candidate/CMakeCache.txt" ]; then build=$candidate; break; fi
    done
fi

if [ -z "$build" ] || [ ! -f "$build/CMakeCache.txt" ]; then
    echo "no configured build directory; pass -b (configure with -DCMAKE_BUILD_TYPE=Release)" >&2
    exit 2
fi

build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$build_type" != "Release" ]; then
    echo "warning: $build is a '$build_type' build; speed figures are meant for Release" >&2
fi

find_program() # name -> path of the built executable, or nothing
{
    find "$build" -type f -name "$1" -perm -u+x 2>/dev/null | head -n 1
}

cmake --build "$build" --target ostra-make-demo >/dev/null
generator=$(find_program ostra-make-demo)

analyse=""
if cmake --build "$build" --target ostra-analyse >/dev/null 2>&1; then
    analyse=$(find_program ostra-analyse)
fi

aubio=$(command -v aubiotrack || true)

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT

if [ -z "$wav" ]; then
    wav=$workdir/drums-10min.wav
fi

if [ ! -f "$wav" ]; then
    echo "writing $seconds s of drums at $rate Hz, $bpm BPM to $wav"
    "$generator" --tempo "$bpm" --seconds "$seconds" --rate "$rate" "$wav"
fi

# The duration from the file itself: 16-bit stereo after a 44-byte header.
bytes=$(stat -c %s "$wav")
duration=$(awk -v b="$bytes" -v r="$rate" 'BEGIN { printf "%.3f", (b - 44) / 4 / r }')

names=()
commands=()

if [ -n "$analyse" ]; then
    # One untimed run that must succeed and print JSON, so the timings are of real work.
    if ! "$analyse" --json "$wav" > "$workdir/analyse.json"; then
        echo "ostra-analyse --json failed on $wav" >&2
        exit 1
    fi
    if ! jq -e . "$workdir/analyse.json" >/dev/null 2>&1; then
        echo "ostra-analyse --json did not print valid JSON" >&2
        exit 1
    fi
    names+=(ostra-analyse)
    commands+=("$(printf '%q --json %q' "$analyse" "$wav")")
else
    echo "ostra-analyse could not be built in $build (not written yet?); timing aubiotrack only" >&2
fi

if [ -n "$aubio" ]; then
    "$aubio" -i "$wav" > "$workdir/aubio.txt"
    names+=(aubiotrack)
    commands+=("$(printf '%q -i %q' "$aubio" "$wav")")
else
    echo "aubiotrack not found (Debian: aubio-tools); timing ostra-analyse only" >&2
fi

if [ ${#commands[@]} -eq 0 ]; then
    echo "nothing to time" >&2
    exit 1
fi

echo "audio: $duration s; $runs runs each; load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"

declare -A medians cpu

if [ "$loop" = 0 ] && command -v hyperfine >/dev/null; then
    hf=(hyperfine --warmup 1 --runs "$runs" --style basic --export-json "$workdir/times.json")
    for i in "${!commands[@]}"; do
        hf+=(-n "${names[$i]}" "${commands[$i]} > /dev/null")
    done
    "${hf[@]}"
    while read -r name median user system; do
        medians[$name]=$median
        cpu[$name]=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.6f", u + s }')
    done < <(jq -r '.results[] | "\(.command) \(.median) \(.user) \(.system)"' "$workdir/times.json")
else
    for i in "${!commands[@]}"; do
        bash -c "${commands[$i]}" > /dev/null # warm-up
        : > "$workdir/runs.txt"
        for _ in $(seq "$runs"); do
            start=$(date +%s%N)
            bash -c "${commands[$i]}" > /dev/null
            end=$(date +%s%N)
            echo $(( end - start )) >> "$workdir/runs.txt"
        done
        medians[${names[$i]}]=$(sort -n "$workdir/runs.txt" | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.6f", m / 1e9 }')
    done
fi

# Wall time decides the verdict. The CPU column (mean user + system time, from
# hyperfine) is steadier when other work shares the machine.
echo
printf '%-14s %12s %16s %12s\n' program "median (s)" "real-time factor" "per CPU s"
status=0
for name in "${names[@]}"; do
    median=${medians[$name]}
    factor=$(awk -v d="$duration" -v m="$median" 'BEGIN { printf "%.1f", d / m }')
    cpufactor=-
    if [ -n "${cpu[$name]:-}" ]; then
        cpufactor=$(awk -v d="$duration" -v c="${cpu[$name]}" 'BEGIN { printf "%.1fx", d / c }')
    fi
    printf '%-14s %12.3f %15sx %12s\n' "$name" "$median" "$factor" "$cpufactor"
    if [ "$name" = ostra-analyse ] && awk -v f="$factor" 'BEGIN { exit !(f < 50) }'; then
        echo "ostra-analyse is below 50x real time" >&2
        status=1
    fi
done

if [ -z "$analyse" ]; then
    status=1
fi

exit $status
