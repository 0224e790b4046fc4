#!/usr/bin/env bash
# A long run of the whole program under a show's outside traffic:
#
#   bench/soak.sh [minutes]      (default 60)
#
# In a private network namespace with a private /dev/shm and /var/tmp (so its
# JACK servers and its single-instance lock never meet another's): a JACK
# dummy server; `ostra --headless --play` on a generated drum file as long as
# the run; a Link peer (LinkHut, on a JACK server of its own); an OSC tap
# every 30 s; a mapped MIDI note (TAP) from a JACK client every 10 s; a colour
# datagram every 10 s; the MIDI clock into a JACK client that logs it; the
# JACK server stopped in the middle of the run and started again 5 s later
# (the soak's MIDI clients are restarted with it).
#
# Every 10 s it samples Ostra's RSS, open descriptors and threads, Art-Net
# packets per second, the peer's tempo, phase and peer count, MIDI clock ticks
# per minute and the server's xruns into samples.csv; artnet.csv has every
# second. Both land in build/soak-<time>/ with the logs, and a summary table
# ends the run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${OSTRA_BUILD_DIR:-$root/build}
minutes=${1:-60}

if [[ -z ${OSTRA_IN_NAMESPACE:-} ]]; then
    args=(-n -m); [[ $(id -u) -ne 0 ]] && args=(-rn -m)
    exec unshare "${args[@]}" env OSTRA_IN_NAMESPACE=1 bash -c \
        'mount --make-rprivate / && mount -t tmpfs tmpfs /dev/shm && mount -t tmpfs tmpfs /var/tmp && ip link set lo up &&
         ip addr add 2.0.0.1/8 dev lo && exec "$0" "$@"' "$0" "$@"
fi

out=${OSTRA_SOAK_DIR:-$build/soak-$(date -u +%Y%m%d-%H%M%S)}
mkdir -p "$out/home" "$out/config/Orrery Forge/Ostra"
seconds=$((minutes * 60))
period=10
restart_at=$((seconds / 2))
away_seconds=5

# A drum file longer than the run; generated once per length.
file=$build/soak/drums-${minutes}min.wav
if [[ ! -f $file ]]; then
    mkdir -p "$(dirname "$file")"
    "$build/tools/ostra-make-demo" --tempo 124 --seconds $((seconds + 120)) --rate 48000 "$file" > /dev/null
fi

# The mapped note (TAP, note 36 on channel 1) comes from soak-note; the clock
# goes to soak-clock. Stored as a user would have stored them.
cat > "$out/config/Orrery Forge/Ostra/Ostra.cfg" <<'CFG'
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="LinkOutput" val="1"/>
  <VALUE name="MidiInput" val="soak-note:out"/>
  <VALUE name="MidiClock" val="soak-clock:input"/>
  <VALUE name="MidiMapping">
    <MAPPINGS>
      <MAPPING object="TAP" isNote="1" channel="1" number="36" onVelocity="127" offVelocity="0"/>
    </MAPPINGS>
  </VALUE>
</PROPERTIES>
CFG

export HOME=$out/home XDG_CONFIG_HOME=$out/config DISPLAY=:4242
export JACK_DEFAULT_SERVER=ostra-soak JACK_NO_START_SERVER=1 OSTRA_MIDI=jack

pids=()
cleanup()
{
    for p in "${pids[@]}" "$jack"; do kill -TERM "$p" 2> /dev/null || true; done
    wait 2> /dev/null || true
}
trap cleanup EXIT

# Started from this shell (not a command substitution), so that this shell
# can reap it: JACK takes the pid of an unreaped, dead server for a live one
# and refuses a new server under its name.
start_jack() # name log; sets started
{
    jackd --no-realtime -n "$1" -d dummy -r 48000 -p 256 -C 2 -P 2 >> "$2" 2>&1 &
    started=$!
}

jack=""
start_jack ostra-soak "$out/jackd.log"
jack=$started
JACK_DEFAULT_SERVER=ostra-soak jack_wait -w -t 10 > /dev/null
start_jack ostra-soak-peer "$out/jackd-peer.log"
pids+=("$started")
JACK_DEFAULT_SERVER=ostra-soak-peer jack_wait -w -t 10 > /dev/null

start_midi_clients()
{
    # Note 36 at the start of every 10 s (480000 frames), held for 0.1 s.
    jack_midiseq soak-note 480000 0 36 4800 >> "$out/midiseq.log" 2>&1 &
    note=$!
    jack_midi_dump soak-clock >> "$out/clock.log" 2>&1 &
    clock=$!
}
start_midi_clients

python3 "$root/bench/soak_listener.py" "$out/artnet.csv" &
pids+=($!)

mkfifo "$out/linkhut.in"
JACK_DEFAULT_SERVER=ostra-soak-peer LinkHut < "$out/linkhut.in" > "$out/linkhut.log" 2>&1 &
pids+=($!)
exec 9> "$out/linkhut.in"
sleep 1
printf a >&9   # Link on

"$build/app/ostra" --headless --play "$file" > "$out/ostra.log" 2>&1 &
ostra=$!
echo "soak: $minutes min, output in $out (ostra pid $ostra)"

echo "away,back" > "$out/events.csv"
echo "unix,t,alive,rss_kb,fds,threads,artnet_pps,peer_tempo,peer_phase,peer_peers,clock_ticks_per_min,xruns" > "$out/samples.csv"

clock_lines=0
start=$(date +%s)
next=$((start + period))
restarted=0

sample()
{
    local now=$1 t=$2 alive=1 rss="" fds="" threads=""
    if [[ -d /proc/$ostra ]] && kill -0 "$ostra" 2> /dev/null; then
        rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$ostra/status")
        threads=$(awk '/^Threads:/ {print $2}' "/proc/$ostra/status")
        fds=$(ls "/proc/$ostra/fd" | wc -l)
    else
        alive=0
    fi

    local pps
    pps=$(tail -n "$period" "$out/artnet.csv" | awk -F, '$1 ~ /^[0-9]+$/ {s += $2; n++} END {if (n) printf "%.1f", s / n}')

    # LinkHut's status line: "yes | peers | quantum | start stop sync | tempo | beats | metro"
    local hut
    hut=$(tail -c 400 "$out/linkhut.log" | tr '\r' '\n' | grep -E '^ *(yes|no) *\|' | tail -n 1 || true)
    local tempo phase peers
    peers=$(awk -F'|' '{gsub(/ /, "", $2); print $2}' <<< "$hut")
    tempo=$(awk -F'|' '{gsub(/ /, "", $5); print $5}' <<< "$hut")
    phase=$(awk -F'|' '{gsub(/ /, "", $6); gsub(/ /, "", $3); if ($3 > 0) printf "%.2f", $6 - int($6 / $3) * $3}' <<< "$hut")

    local lines ticks
    lines=$(grep -c ': f8' "$out/clock.log" || true)
    ticks=$(( (lines - clock_lines) * 60 / period ))
    clock_lines=$lines

    local xruns
    xruns=$(grep -c 'XRun' "$out/jackd.log" || true)

    echo "$now,$t,$alive,$rss,$fds,$threads,$pps,$tempo,$phase,$peers,$ticks,$xruns" >> "$out/samples.csv"
    [[ $alive == 1 ]]
}

next_osc=$((start + 30))
next_colour=$((start + 10))
colours=0
while :; do
    now=$(date +%s)
    t=$((now - start))
    (( t >= seconds )) && break

    if (( now >= next_osc )); then
        next_osc=$((next_osc + 30))
        oscsend 127.0.0.1 3334 /tap i 1 2>> "$out/oscsend.log" || true
    fi

    # A colour every 10 s, two colours in turn (ARGB, least significant byte first).
    if (( now >= next_colour )); then
        next_colour=$((next_colour + 10))
        colours=$((colours + 1))
        if (( colours % 2 )); then
            printf '\x00\x80\xff\xff' > /dev/udp/127.0.0.1/23171 || true
        else
            printf '\xff\xa0\x40\xff' > /dev/udp/127.0.0.1/23171 || true
        fi
    fi

    if (( ! restarted && t >= restart_at )); then
        restarted=1
        away=$(date +%s.%N)
        kill -TERM "$note" "$clock" 2> /dev/null || true
        kill -TERM "$jack"
        # At most 15 s for its clients to leave, then it is killed; either
        # way it is reaped before a new server takes its name.
        for _ in $(seq 1 150); do
            state=$(ps -o stat= -p "$jack" 2> /dev/null) || break
            [[ $state == Z* ]] && break
            sleep 0.1
        done
        kill -KILL "$jack" 2> /dev/null || true
        wait "$jack" 2> /dev/null || true
        sleep "$away_seconds"
        start_jack ostra-soak "$out/jackd.log"
        jack=$started
        JACK_DEFAULT_SERVER=ostra-soak jack_wait -w -t 10 > /dev/null || true
        back=$(date +%s.%N)
        echo "$away,$back" >> "$out/events.csv"
        start_midi_clients
        echo "soak: JACK server restarted at t=$t s"
    fi

    if (( now >= next )); then
        next=$((next + period))
        if ! sample "$now" "$t"; then
            echo "soak: ostra is gone at t=$t s (see $out/ostra.log)"
            break
        fi
    fi

    sleep 1
done

if kill -0 "$ostra" 2> /dev/null; then
    kill -TERM "$ostra"
    for _ in $(seq 50); do kill -0 "$ostra" 2> /dev/null || break; sleep 0.1; done
    if kill -0 "$ostra" 2> /dev/null; then
        echo "soak: ostra ignored SIGTERM for 5 s; killed"
        kill -KILL "$ostra"
    fi
fi
wait "$ostra" 2> /dev/null && status=0 || status=$?
echo "soak: ostra exit status $status"

kill -TERM "$note" "$clock" "$jack" 2> /dev/null || true
python3 "$root/bench/soak_summary.py" "$out" $(( seconds >= 900 ? 300 : seconds / 3 )) | tee "$out/summary.txt"
