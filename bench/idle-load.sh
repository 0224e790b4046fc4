#!/usr/bin/env bash
# What the program costs while nothing happens: CPU (share of one core) and
# resident memory of `ostra --headless` and of `ostra` with its window, each
# on a JACK dummy server of its own at 48 kHz and 512 frames, whose input is
# silence. Each mode runs ROUNDS times for SECONDS after a settling time; the
# medians are printed, then a perf profile of one more run per mode: the
# shared objects and the functions that take the time.
#
#   bench/idle-load.sh [seconds] [rounds]      (defaults: 30 s, 5 rounds; 0 rounds: the profiles alone)
#
# Everything runs in a private network namespace (the program joins Link and
# sends Art-Net). Needs jackd, Xvfb, openbox and perf (package linux-perf).
# OSTRA_BUILD_DIR chooses the build folder; OSTRA_BENCH_OUT where the perf
# data and logs stay (a new temporary folder by default).
set -euo pipefail

source "$(dirname "$0")/../scripts/common.sh"

seconds=${1:-30}
rounds=${2:-5}
out=${OSTRA_BENCH_OUT:-$(mktemp -d /tmp/ostra-idle-load.XXXXXX)}
mkdir -p "$out"

if [[ ! -x "$build/app/ostra" ]]; then
    echo "idle-load: build $build/app/ostra first" >&2
    exit 1
fi

in_private_network bash -s "$build/app/ostra" "$seconds" "$rounds" "$out" <<'INNER'
set -euo pipefail
ostra=$1 seconds=$2 rounds=$3 out=$4
settle=3
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; wait "$p" 2> /dev/null || true; done' EXIT

export JACK_DEFAULT_SERVER=ostra-idle-$$
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > "$out/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    jack_lsp > /dev/null 2>&1 && break
    sleep 0.1
done

display=:$((4300 + $$ % 500))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > "$out/xvfb.log" 2>&1 &
pids+=($!)
sleep 1
DISPLAY=$display openbox > "$out/openbox.log" 2>&1 &
pids+=($!)

ticks=$(getconf CLK_TCK)

cpu_ticks() # pid: utime + stime
{
    awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"
}

median() # numbers on stdin
{
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# start MODE LOG: starts the program with a fresh settings folder; its pid in $pid
start()
{
    local home
    home=$(mktemp -d "$out/home.XXXXXX")
    if [[ $1 == headless ]]; then
        env -u DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" "$ostra" --headless > "$2" 2>&1 &
    else
        DISPLAY=$display HOME="$home" XDG_CONFIG_HOME="$home/.config" "$ostra" > "$2" 2>&1 &
    fi
    pid=$!
    pids+=("$pid")
}

stop() # pid
{
    kill -TERM "$1" 2> /dev/null || true
    wait "$1" 2> /dev/null || true
}

for mode in headless window; do
    [[ $rounds -gt 0 ]] || break
    cpu=() rss=()
    for round in $(seq "$rounds"); do
        start "$mode" "$out/$mode-$round.log"
        sleep "$settle"
        ports=$(jack_lsp 2> /dev/null || true)
        if ! grep -q '^Ostra' <<< "$ports"; then
            echo "idle-load: $mode round $round has no JACK ports; see $out/$mode-$round.log" >&2
        fi
        t0=$(cpu_ticks "$pid") w0=$(date +%s.%N)
        sleep "$seconds"
        t1=$(cpu_ticks "$pid") w1=$(date +%s.%N)
        cpu+=("$(awk -v a="$t0" -v b="$t1" -v w0="$w0" -v w1="$w1" -v hz="$ticks" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / (w1 - w0) }')")
        rss+=("$(awk '/^VmRSS:/ { printf "%.1f", $2 / 1024 }' "/proc/$pid/status")")
        stop "$pid"
    done
    echo "$mode: CPU % of one core per round: ${cpu[*]}; median $(printf '%s\n' "${cpu[@]}" | median)"
    echo "$mode: resident MB per round: ${rss[*]}; median $(printf '%s\n' "${rss[@]}" | median)"
done

if ! command -v perf > /dev/null; then
    echo "idle-load: no perf; install linux-perf for the profile" >&2
    exit 0
fi

for mode in headless window; do
    start "$mode" "$out/$mode-perf.log"
    sleep "$settle"
    perf record -q -e cpu-clock -F 999 -g -p "$pid" -o "$out/$mode.perf.data" -- sleep "$seconds" > /dev/null 2>&1 || true
    stop "$pid"
    echo
    echo "== $mode: where the time goes (perf, $seconds s, share of the program's samples)"
    perf report -q -i "$out/$mode.perf.data" --no-children --sort dso -g none --stdio 2> /dev/null \
        | grep -v '^$' | sed 's/[ -]*$//' | head -12 || true
    echo "-- threads"
    perf report -q -i "$out/$mode.perf.data" --no-children --sort comm -g none --stdio 2> /dev/null \
        | grep -v '^$' | sed 's/[ -]*$//' | head -10 || true
    echo "-- functions"
    perf report -q -i "$out/$mode.perf.data" --no-children --sort dso,symbol -g none --stdio 2> /dev/null \
        | grep -v '^$' | sed 's/[ -]*$//' | head -25 || true
done
echo
echo "logs and perf data: $out"
INNER
