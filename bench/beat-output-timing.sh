#!/usr/bin/env bash
# Times the Art-Net beat packets and the OSC /ostra/beat messages on the wire
# against the beat clock's beats: tshark captures the namespace's loopback,
# oscdump receives the OSC, and the error of each beat packet is its capture
# time less its beat time plus its output's offset. Runs in a private network
# namespace. Usage:
#   bench/beat-output-timing.sh [SECONDS] [thread|frames] [DMX offset ms] [OSC offset ms]
# Prints the median, 95th percentile and worst error per output, in ms.
set -euo pipefail

build=${OSTRA_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
seconds=${1:-60}
mode=${2:-thread}
dmxOffset=${3:-0}
oscOffset=${4:-0}
oscPort=9000

if [[ -z ${OSTRA_IN_NAMESPACE:-} ]]; then
    args=(-n); [[ $(id -u) -ne 0 ]] && args=(-rn)
    exec unshare "${args[@]}" env OSTRA_IN_NAMESPACE=1 bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi

# Art-Net's default destination, 2.255.255.255, reaches lo through a 2.x address.
ip addr add 2.0.0.1/8 dev lo

work=$(mktemp -d)
trap 'kill $dump $capture 2> /dev/null || true; wait 2> /dev/null || true; rm -rf "$work"' EXIT

oscdump "$oscPort" > /dev/null &
dump=$!
tshark -q -i lo -w "$work/beats.pcap" -f "udp port 6454 or udp port $oscPort" 2> "$work/tshark.log" &
capture=$!

# tshark says "Capturing on" once it listens.
for _ in $(seq 100); do grep -q "Capturing on" "$work/tshark.log" 2> /dev/null && break; sleep 0.1; done

"$build/bench/ostra_beat_output_figures" "$seconds" "$mode" "$dmxOffset" "$oscOffset" "$oscPort" > "$work/clock.txt"
sleep 0.5
kill -INT $capture
wait $capture 2> /dev/null || true

tshark -r "$work/beats.pcap" -T fields -e frame.time_epoch -e udp.dstport -e udp.payload > "$work/packets.txt" 2> /dev/null

python3 - "$work/clock.txt" "$work/packets.txt" "$dmxOffset" "$oscOffset" "$mode" << 'PY'
import statistics, sys

clock = sys.argv[1]; packets = sys.argv[2]
offsets = {"Art-Net": float(sys.argv[3]) / 1000.0, "OSC": float(sys.argv[4]) / 1000.0}
f = open(clock).read().split()
c = dict(zip(f[0::2], map(float, f[1::2])))
beat = 60.0 / c["tempo"]

def beat_time(t):
    """The real time of the beat nearest t, and its number."""
    k = round((t - c["realAtZero"] - c["referenceTime"]) / beat + c["beatOffset"])
    return c["realAtZero"] + c["referenceTime"] + (k - c["beatOffset"]) * beat, k

errors = {"Art-Net": [], "OSC": []}
counts = {"Art-Net": 0, "OSC": 0}
artnet_times = []
beat_values = []
sequences = []
beats_seen = {"Art-Net": [], "OSC": []}

for line in open(packets):
    parts = line.split()
    if len(parts) != 3:
        continue
    t, port, payload = float(parts[0]), int(parts[1]), bytes.fromhex(parts[2].replace(":", ""))
    if port == 6454:
        counts["Art-Net"] += 1
        artnet_times.append(t)
        beat_values.append(payload[18] if len(payload) == 530 else -1)
        if len(payload) == 530:
            sequences.append(payload[12])
        if len(payload) == 530 and payload[18] == 255:
            name = "Art-Net"
        else:
            continue
    elif payload.startswith(b"/ostra/beat\0"):
        name = "OSC"
        counts["OSC"] += 1
    else:
        continue
    b, k = beat_time(t - offsets[name])
    if k >= 1:
        errors[name].append((t - offsets[name] - b) * 1000.0)
        beats_seen[name].append(k)

print(f"mode {sys.argv[5]}, offsets: Art-Net {sys.argv[3]} ms, OSC {sys.argv[4]} ms")
for name, e in errors.items():
    if not e:
        print(f"{name}: no beat packets")
        continue
    s = sorted(e)
    p95 = s[min(len(s) - 1, int(0.95 * len(s)))]
    worst = max(s, key=abs)
    print(f"{name}: {len(s)} beats, error median {statistics.median(s):.3f} ms, 95% {p95:.3f} ms, "
          f"worst {worst:.3f} ms, min {s[0]:.3f} ms")
# The most Art-Net packets in any one second (Art-Net's limit is 44).
most, j = 0, 0
for i, t in enumerate(artnet_times):
    while artnet_times[j] <= t - 1.0:
        j += 1
    most = max(most, i - j + 1)
print(f"Art-Net packets: {counts['Art-Net']}, at most {most} in one second")

# Each beat once, and the sequence numbers without a gap (a dropped packet).
for name, ks in beats_seen.items():
    if ks:
        missing = len(range(min(ks), max(ks) + 1)) - len(set(ks))
        print(f"{name}: beats {min(ks)} to {max(ks)}, {len(ks) - len(set(ks))} twice, {missing} missing")
gaps = sum(1 for a, b in zip(sequences, sequences[1:]) if (b - a) % 256 != 1)
print(f"Art-Net sequence gaps: {gaps}")

# How long each beat's 255 stays on the wire: until the next Art-Net packet.
holds = [(b - a) * 1000.0 for a, b, v in zip(artnet_times, artnet_times[1:], beat_values) if v == 255]
if holds:
    print(f"Art-Net beat held until the next packet: median {statistics.median(holds):.3f} ms, "
          f"shortest {min(holds):.3f} ms, {sum(1 for h in holds if h < 5.0)} under 5 ms")
PY
