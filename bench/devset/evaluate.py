#!/usr/bin/python3
"""Scores ostra-analyse on the development set (see make_devset.py) and prints
a table: the tracker cold (clock at 120, no tap), after five taps on the true
beats, and with --auto-tempo.

    bench/devset/evaluate.py ANALYSE DEVSET_DIR [--only NAME,...] [--modes cold,taps,auto]
                             [--beats-per-bar 3|4|piece] [--offsets 0,1.7,3.3]

--beats-per-bar passes that bar length to every run; "piece" passes each
piece's own (beats_per_bar in its .json, 4 when absent). Without it the
analyser runs with its default, 4.

--offsets runs each piece again from these start times (seconds cut from the
front, annotations moved with them), one row per piece and offset: a tracker
makes many discrete choices (seeds, re-phasings), and one start can be lucky
or unlucky. The summary then covers every row.

Metrics, beats in the first 5 s ignored:
  F      F-measure, a beat within 70 ms of an annotation counts
  CMLt   beats at the annotated metrical level and phase (17.5 % tolerance)
  AMLt   the same, also accepting double, half and off-beat
  lock   first annotated beat after which eight in a row are hit (s)
  relock seconds from a tempo change to the next eight hits in a row
  s2     share of ticks (after 5 s) in tracking state 2
  s2bad  share of ticks in state 2 while the clock is wrong: next beat more
         than 70 ms from an annotation, or tempo more than 4 % off (ticks whose
         next beat falls after the last annotation are not counted)
  s2ok   share of the ticks with the clock right that are in state 2
  wobble rms of the clock's tempo against the annotated one (%), over the
         ticks within 4 % of it: what Link and MIDI clock followers see
"""

import json
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

SKIP = 5.0
TOL = 0.07


def f_measure(ref, est):
    ref = ref[ref >= SKIP]
    est = est[est >= SKIP]
    if len(ref) == 0 or len(est) == 0:
        return 0.0
    used = np.zeros(len(est), bool)
    hits = 0
    for r in ref:
        d = np.abs(est - r)
        d[used] = np.inf
        j = int(np.argmin(d))
        if d[j] <= TOL:
            used[j] = True
            hits += 1
    p, r = hits / len(est), hits / len(ref)
    return 0.0 if hits == 0 else 2 * p * r / (p + r)


def continuity(ref, est):
    if len(ref) < 2 or len(est) < 2:
        return 0.0
    correct = 0
    for i in range(1, len(est)):
        j = int(np.argmin(np.abs(ref - est[i])))
        if j == 0:
            continue
        ibi = ref[j] - ref[j - 1]
        if abs(est[i] - ref[j]) < 0.175 * ibi and abs((est[i] - est[i - 1]) - ibi) < 0.175 * ibi:
            correct += 1
    return correct / max(len(ref), len(est))


def variants(ref):
    mids = (ref[:-1] + ref[1:]) / 2
    double = np.sort(np.concatenate([ref, mids]))
    return [ref, mids, double, ref[::2], ref[1::2]]


def cml(ref, est):
    return continuity(ref[ref >= SKIP], est[est >= SKIP])


def aml(ref, est):
    return max(continuity(v[v >= SKIP], est[est >= SKIP]) for v in variants(ref))


def hit_flags(ref, est):
    if len(est) == 0:
        return np.zeros(len(ref), bool)
    idx = np.searchsorted(est, ref)
    flags = []
    for r, i in zip(ref, idx):
        d = min(abs(est[k] - r) for k in (i - 1, i) if 0 <= k < len(est))
        flags.append(d <= TOL)
    return np.array(flags)


def lock_time(ref, est, after=0.0, run=8):
    flags = hit_flags(ref, est)
    for i in range(len(ref) - run + 1):
        if ref[i] >= after and flags[i:i + run].all():
            return ref[i] - after
    return None


def state_shares(ref, report):
    """s2, s2bad, s2ok and wobble (see above)."""
    if report.size == 0:
        return 0.0, 0.0, 0.0, 0.0
    t, tempo, nxt, state = report[:, 0], report[:, 1], report[:, 2], report[:, 3]
    # A next beat after the last annotation (the audio has ended) cannot be judged.
    keep = (t >= SKIP) & (nxt <= ref[-1] + TOL)
    t, tempo, nxt, state = t[keep], tempo[keep], nxt[keep], state[keep]
    if len(t) == 0:
        return 0.0, 0.0, 0.0, 0.0
    j = np.clip(np.searchsorted(ref, t), 1, len(ref) - 1)
    local = 60.0 / (ref[j] - ref[j - 1])
    near = np.array([np.min(np.abs(ref - x)) for x in nxt])
    ratio = tempo / local - 1
    level = np.abs(ratio) <= 0.04
    wrong = (near > TOL) | ~level
    two = state == 2
    ok = float((two & ~wrong).sum() / max(1, (~wrong).sum()))
    wobble = float(np.sqrt(np.mean(ratio[level] ** 2)) * 100) if level.any() else 0.0
    return float(two.mean()), float((two & wrong).mean()), ok, wobble


def trimmed(wav, offset, folder):
    """A copy of wav without its first offset seconds, in folder."""
    out = os.path.join(folder, "trimmed.wav")
    with wave.open(wav, "rb") as src:
        skip = min(src.getnframes(), int(round(offset * src.getframerate())))
        src.setpos(skip)
        frames = src.readframes(src.getnframes() - skip)
        with wave.open(out, "wb") as dst:
            dst.setparams(src.getparams())
            dst.writeframes(frames)
    return out


def run(analyse, wav, extra):
    with tempfile.TemporaryDirectory() as d:
        beats, report = os.path.join(d, "b.txt"), os.path.join(d, "r.csv")
        subprocess.run([analyse, "--json", "--beats", beats, "--report", report] + extra + [wav],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        est = np.loadtxt(beats, ndmin=1)
        rep = np.loadtxt(report, delimiter=",", skiprows=1, ndmin=2)
    return est, rep


def score_piece(analyse, folder, name, offset, modes, bars, scratch, totals):
    ref = np.loadtxt(os.path.join(folder, name + ".beats")) - offset
    ref = ref[ref >= 0.0]
    meta = json.load(open(os.path.join(folder, name + ".json")))
    wav = os.path.join(folder, name + ".wav")
    if offset > 0.0:
        wav = trimmed(wav, offset, scratch)
        name = f"{name}@{offset:g}"
    for mode in modes:
        extra = []
        if mode == "taps":
            extra = ["--tap", ",".join(f"{t:.6f}" for t in ref[4:9])]
        elif mode == "auto":
            extra = ["--auto-tempo"]
        if bars is not None:
            n = str(meta.get("beats_per_bar", 4)) if bars == "piece" else bars
            extra = ["--beats-per-bar", n] + extra
        est, rep = run(analyse, wav, extra)
        f, c, a = f_measure(ref, est), cml(ref, est), aml(ref, est)
        lock = lock_time(ref, est)
        relock = None
        for change in meta.get("changes", []):
            relock = lock_time(ref, est, after=change - offset)
        s2, bad, ok, wobble = state_shares(ref, rep)
        tempo = rep[-1, 1] if rep.size else 0.0
        totals[mode].append((f, c, a, bad, s2, ok, wobble))
        fmt = lambda v: "  -  " if v is None else f"{v:5.1f}"
        print(f"{name:28s} {mode:5s} {f:5.3f} {c:5.3f} {a:5.3f} {fmt(lock)} {fmt(relock):>6s} "
              f"{s2:5.2f} {bad:5.2f} {tempo:7.2f} {ok:5.2f} {wobble:6.2f}", flush=True)


def main():
    analyse, folder = sys.argv[1], sys.argv[2]
    only = None
    bars = None
    modes = ["cold", "taps", "auto"]
    offsets = [0.0]
    args = sys.argv[3:]
    while args:
        if args[0] == "--only":
            only = set(args[1].split(","))
        elif args[0] == "--modes":
            modes = args[1].split(",")
        elif args[0] == "--offsets":
            offsets = [float(x) for x in args[1].split(",")]
            if any(not (0.0 <= x < 60.0) for x in offsets):
                sys.exit("--offsets needs start times from 0 to 60 s")
        elif args[0] == "--beats-per-bar":
            bars = args[1]
            if bars not in ("3", "4", "piece"):
                sys.exit("--beats-per-bar needs 3, 4 or piece")
        else:
            sys.exit(f"unknown option {args[0]}")
        args = args[2:]

    names = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".wav"))
    if only:
        names = [n for n in names if n in only]

    header = (f"{'piece':28s} {'mode':5s} {'F':>5s} {'CMLt':>5s} {'AMLt':>5s} {'lock':>5s} {'relock':>6s} "
              f"{'s2':>5s} {'s2bad':>5s} {'tempo':>7s} {'s2ok':>5s} {'wobble':>6s}")
    print(header)
    totals = {m: [] for m in modes}
    with tempfile.TemporaryDirectory() as scratch:
        for name in names:
            for offset in offsets:
                score_piece(analyse, folder, name, offset, modes, bars, scratch, totals)
    print()
    for mode in modes:
        v = np.array(totals[mode])
        if len(v):
            print(f"{'mean':28s} {mode:5s} {v[:,0].mean():5.3f} {v[:,1].mean():5.3f} {v[:,2].mean():5.3f}"
                  f"   F>=0.95: {int((v[:,0] >= 0.95).sum())}/{len(v)}   max s2bad {v[:,3].max():.2f}"
                  f"   mean s2 {v[:,4].mean():.2f}   mean s2ok {v[:,5].mean():.2f}"
                  f"   median wobble {np.median(v[:,6]):.2f} %")


if __name__ == "__main__":
    main()
