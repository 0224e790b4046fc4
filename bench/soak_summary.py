#!/usr/bin/env python3
"""Summarises a soak folder: samples.csv (every 10 s), artnet.csv (every
second) and events.csv (JACK server away/back). Prints a table and the
figures the soak is judged by."""
import csv
import statistics
import sys

folder = sys.argv[1]
warmup_s = float(sys.argv[2]) if len(sys.argv) > 2 else 300

samples = list(csv.DictReader(open(folder + "/samples.csv")))
artnet = list(csv.DictReader(open(folder + "/artnet.csv")))
events = list(csv.DictReader(open(folder + "/events.csv")))

away = [(float(e["away"]), float(e["back"])) for e in events if e["back"]]

def in_outage(t, grace=0.0):
    # t is the start of a whole second; the one the server left in counts as away.
    return any(a - 1 <= t <= b + grace for a, b in away)

def column(name, rows):
    return [float(r[name]) for r in rows if r[name] not in ("", "nan")]

print("%8s %8s %5s %7s %6s %8s %7s %9s %8s %6s" % (
    "t (s)", "RSS MB", "fds", "threads", "pps", "peerBPM", "phase", "peers", "ticks/min", "xruns"))
for r in samples:
    print("%8s %8.1f %5s %7s %6s %8s %7s %9s %8s %6s" % (
        r["t"], float(r["rss_kb"]) / 1024 if r["rss_kb"] else float("nan"), r["fds"], r["threads"],
        r["artnet_pps"], r["peer_tempo"], r["peer_phase"], r["peer_peers"], r["clock_ticks_per_min"], r["xruns"]))

start = float(samples[0]["unix"]) - float(samples[0]["t"]) if samples else 0
steady = [r for r in samples if float(r["t"]) >= warmup_s and r["rss_kb"]]
print()
if steady:
    for name, label in (("rss_kb", "RSS (kB)"), ("fds", "open fds"), ("threads", "threads")):
        values = column(name, steady)
        print("%-10s after %d s warm-up: first %d, last %d, min %d, max %d, spread %d" % (
            label, warmup_s, values[0], values[-1], min(values), max(values), max(values) - min(values)))

# Art-Net, from the first sample on (the program starts within the first
# 10 s): the target is never below 25 packets per second for more than 1 s,
# outside the JACK outage and the 3 s after it. A stretch is two or more
# seconds in a row under 25 packets, or a single gap between packets over 1 s.
if samples:
    artnet = [a for a in artnet if float(a["second"]) >= float(samples[0]["unix"])]
pps = [int(a["packets"]) for a in artnet[:-1]]
stretches, run = [], []
for a in artnet[:-1]:
    if int(a["packets"]) < 25 and not in_outage(float(a["second"]), grace=3.0):
        run.append(a)
        continue
    if len(run) >= 2:
        stretches.append(run)
    run = []
if len(run) >= 2:
    stretches.append(run)
gaps = [a for a in artnet[:-1] if float(a["max_gap_ms"]) > 1000 and not in_outage(float(a["second"]), grace=3.0)]
if pps:
    print("Art-Net: %d s measured, median %d pps, min %d pps; %d single seconds under 25 pps; "
          "%d stretches under 25 pps longer than 1 s and %d gaps over 1 s outside the JACK outage (+3 s)" % (
        len(pps), statistics.median(pps), min(pps), sum(1 for p in pps if p < 25), len(stretches), len(gaps)))
for run in stretches[:20]:
    print("   under 25 pps from t=%.0f s for %d s: %s packets" % (
        float(run[0]["second"]) - start, len(run), "/".join(r["packets"] for r in run)))
for a in gaps[:20]:
    print("   gap of %s ms in the second at t=%.0f s" % (a["max_gap_ms"], float(a["second"]) - start))

for a, b in away:
    after = [x for x in artnet if float(x["second"]) >= b]
    back = next((x for x in after if int(x["packets"]) >= 25), None)
    print("JACK server away %.1f s (t=%.0f..%.0f); Art-Net back to 25 pps %s" % (
        b - a, a - start, b - start,
        ("%.0f s after the server returned" % (float(back["second"]) - b)) if back else "never"))

restart_t = (away[0][0] - start) if away else float("inf")
for label, rows in (("before the restart", [r for r in samples if 60 <= float(r["t"]) < restart_t]),
                    ("after the restart", [r for r in samples if float(r["t"]) > restart_t + 20])):
    ticks = column("clock_ticks_per_min", rows)
    tempo = column("peer_tempo", rows)
    if ticks:
        print("MIDI clock %s: median %.0f ticks/min (min %.0f, max %.0f); Link peer tempo median %.2f BPM (min %.2f, max %.2f)" % (
            label, statistics.median(ticks), min(ticks), max(ticks),
            statistics.median(tempo) if tempo else float("nan"), min(tempo) if tempo else float("nan"),
            max(tempo) if tempo else float("nan")))
