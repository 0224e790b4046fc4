#!/usr/bin/python3
"""Renders the development set for tempo and beat tracking: synthetic band
arrangements (drums, bass, chords) with exact beat annotations, and a few
grooves written as MIDI and played by fluidsynth with the General MIDI
soundfont (Debian: fluidsynth, fluid-soundfont-gm, python3-mido; skipped
when missing).

Every piece is seeded from its name, so the set is the same on every run.
Writes NAME.wav (44.1 kHz, 16-bit stereo) and NAME.beats (one beat time per
line, seconds) and NAME.json (tempo map summary) into the output folder.

    bench/devset/make_devset.py OUTDIR
"""

import json
import os
import sys
import wave
import zlib

import numpy as np

RATE = 44100


def rng_for(name):
    return np.random.default_rng(zlib.crc32(name.encode()))


# ---------------------------------------------------------------- tempo maps

def beat_times(tempo_at, seconds, start=0.25):
    """Beat times from a tempo function of time (BPM), to the end of the piece."""
    times = [start]
    while times[-1] < seconds:
        times.append(times[-1] + 60.0 / tempo_at(times[-1]))
    return np.array(times)


def constant(bpm):
    return lambda t: bpm


def step(bpm1, bpm2, at):
    return lambda t: bpm1 if t < at else bpm2


def ramp(bpm1, bpm2, start, end):
    def f(t):
        if t <= start:
            return bpm1
        if t >= end:
            return bpm2
        return bpm1 + (bpm2 - bpm1) * (t - start) / (end - start)
    return f


def time_at(beats, position):
    """Time of a fractional beat position, interpolated within its beat."""
    k = int(np.floor(position))
    if k + 1 >= len(beats):
        return None
    f = position - k
    return beats[k] + f * (beats[k + 1] - beats[k])


# ---------------------------------------------------------------- instruments

def env(n, decay_s):
    return np.exp(-np.arange(n) / (decay_s * RATE))


def kick(rng, vel):
    n = int(0.35 * RATE)
    t = np.arange(n) / RATE
    freq = 45 + 90 * np.exp(-t / 0.04)
    phase = 2 * np.pi * np.cumsum(freq) / RATE
    click = rng.standard_normal(n) * env(n, 0.003) * 0.3
    return vel * (np.sin(phase) * env(n, 0.18) + click)


def snare(rng, vel):
    n = int(0.25 * RATE)
    t = np.arange(n) / RATE
    noise = rng.standard_normal(n)
    noise = np.convolve(noise, [1, -0.5], mode="same")
    tone = np.sin(2 * np.pi * 190 * t) * env(n, 0.05)
    return vel * 0.6 * (noise * env(n, 0.09) * 0.7 + tone)


def hat(rng, vel, open_=False):
    n = int((0.35 if open_ else 0.06) * RATE)
    noise = rng.standard_normal(n)
    noise = np.diff(np.diff(noise, prepend=0), prepend=0) / 4
    return vel * 0.35 * noise * env(n, 0.12 if open_ else 0.015)


def ride(rng, vel):
    n = int(0.5 * RATE)
    t = np.arange(n) / RATE
    noise = np.diff(rng.standard_normal(n), prepend=0) / 2
    bell = sum(np.sin(2 * np.pi * f * t) for f in (3150, 4720, 5980)) / 3
    return vel * 0.2 * (noise * 0.7 + bell * 0.5) * env(n, 0.25)


def clap(rng, vel):
    n = int(0.2 * RATE)
    noise = np.diff(rng.standard_normal(n), prepend=0) / 2
    e = env(n, 0.06)
    for d in (0.0, 0.011, 0.022):
        s = int(d * RATE)
        e[s:s + 60] += 0.8
    return vel * 0.4 * noise * e


def midi_hz(note):
    return 440.0 * 2 ** ((note - 69) / 12)


def bass_note(note, length_s, vel):
    n = int(length_s * RATE)
    t = np.arange(n) / RATE
    f = midi_hz(note)
    wave_ = np.sin(2 * np.pi * f * t) + 0.3 * np.sin(4 * np.pi * f * t)
    a = np.minimum(1, np.arange(n) / (0.005 * RATE))
    return vel * 0.5 * wave_ * a * env(n, max(0.15, length_s * 0.6))


def chord(notes, length_s, vel, attack_s=0.01, decay_s=None):
    n = int(length_s * RATE)
    t = np.arange(n) / RATE
    out = np.zeros(n)
    for note in notes:
        f = midi_hz(note)
        for detune in (0.998, 1.002):
            ph = (f * detune * t) % 1.0
            out += (2 * ph - 1) * 0.5
    out = np.convolve(out, np.ones(8) / 8, mode="same")  # soften the saws
    a = np.minimum(1, np.arange(n) / (attack_s * RATE))
    tail = np.minimum(1, (n - np.arange(n)) / (0.02 * RATE))
    e = a * tail * (env(n, decay_s) if decay_s else 1)
    return vel * 0.08 * out * e / max(1, len(notes))


# ---------------------------------------------------------------- arrangement

class Piece:
    def __init__(self, name, seconds):
        self.name = name
        self.rng = rng_for(name)
        self.seconds = seconds
        self.out = np.zeros(int((seconds + 1) * RATE))

    def add(self, t, sound, jitter_ms=4.0):
        if t is None:
            return
        t += self.rng.normal(0, jitter_ms / 1000.0)
        s = int(max(0.0, t) * RATE)
        e = min(len(self.out), s + len(sound))
        if s < e:
            self.out[s:e] += sound[: e - s]


PROGRESSIONS = [[48, 55, 57, 53], [45, 53, 48, 55], [50, 45, 47, 43], [43, 47, 48, 50]]


def triad(root):
    return [root + 12, root + 16, root + 19]


def render(name, tempo, seconds, bar, pattern, bass="roots", chords="bars", start=0.25):
    """pattern: {instrument: [(beat position within the bar, velocity), ...]}"""
    p = Piece(name, seconds)
    beats = beat_times(tempo, seconds, start)
    beats = beats[beats < seconds]
    prog = PROGRESSIONS[p.rng.integers(len(PROGRESSIONS))]
    bars = int(np.ceil(len(beats) / bar)) + 1
    makers = {
        "kick": lambda v: kick(p.rng, v), "snare": lambda v: snare(p.rng, v),
        "hat": lambda v: hat(p.rng, v), "ohat": lambda v: hat(p.rng, v, True),
        "ride": lambda v: ride(p.rng, v), "clap": lambda v: clap(p.rng, v),
    }
    for b in range(bars):
        root = prog[(b // 2) % len(prog)] - 12
        for inst, hits in pattern.items():
            for pos, vel in hits:
                v = vel * (0.85 + 0.3 * p.rng.random())
                t = time_at(beats, b * bar + pos)
                if inst in makers:
                    p.add(t, makers[inst](v))
                elif inst == "bass":
                    bl = time_at(beats, b * bar + pos + 0.5)
                    if t is not None and bl is not None:
                        p.add(t, bass_note(root + (7 if pos % 2 == 1 and bar == 4 else 0), bl - t, v))
                elif inst == "stab":
                    tl = time_at(beats, b * bar + pos + 0.4)
                    if t is not None and tl is not None:
                        p.add(t, chord(triad(root + 12), tl - t, v * 2.0, 0.004, 0.12))
        if chords == "bars":
            t0, t1 = time_at(beats, b * bar), time_at(beats, b * bar + bar)
            if t0 is not None and t1 is not None:
                p.add(t0, chord(triad(root + 12), t1 - t0, 0.7, attack_s=0.08), jitter_ms=0)
    audio = p.out[: int(seconds * RATE)]
    audio = audio / max(1e-9, np.max(np.abs(audio))) * 0.8
    return audio, beats


def every(step_, bar, vel, offset=0.0):
    return [(offset + i * step_, vel) for i in range(int(round(bar / step_))) if offset + i * step_ < bar]


def swing(bar, vel, ratio=2 / 3):
    return [(i + d, vel * (1 if d == 0 else 0.7)) for i in range(bar) for d in (0, ratio)]


ROCK = lambda: {"kick": [(0, 1), (2, 0.9), (2.5, 0.6)], "snare": [(1, 1), (3, 1)], "hat": every(0.5, 4, 0.6),
                "bass": [(0, 0.8), (1, 0.6), (2, 0.8), (3, 0.6)]}


def pieces():
    P = []
    P.append(("rock-096", constant(96), 40, 4, ROCK()))
    P.append(("pop-120", constant(120), 40, 4, ROCK()))
    P.append(("rock-150", constant(150), 40, 4, ROCK()))
    P.append(("funk-104", constant(104), 40, 4,
              {"kick": [(0, 1), (0.75, 0.6), (2.5, 0.8)], "snare": [(1, 1), (3, 1), (3.75, 0.4)],
               "hat": every(0.25, 4, 0.45), "bass": [(0, 0.9), (0.75, 0.6), (2, 0.8), (2.5, 0.7)]}))
    P.append(("swing-096", constant(96), 40, 4,
              {"kick": [(0, 1), (2, 0.9)], "snare": [(1, 1), (3, 1)], "hat": swing(4, 0.6),
               "bass": [(0, 0.8), (1, 0.6), (2, 0.8), (3, 0.6)]}))
    P.append(("jazz-ride-140", constant(140), 40, 4,
              {"ride": [(0, 0.8), (1, 1), (1 + 2 / 3, 0.6), (2, 0.8), (3, 1), (3 + 2 / 3, 0.6)],
               "hat": [(1, 0.5), (3, 0.5)], "kick": [(0, 0.35)],
               "bass": [(0, 0.9), (1, 0.8), (2, 0.9), (3, 0.8)]}, "roots", "none"))
    P.append(("house-125-openhats", constant(125), 40, 4,
              {"kick": every(1, 4, 1), "ohat": every(1, 4, 0.9, 0.5), "clap": [(1, 0.8), (3, 0.8)],
               "hat": every(0.25, 4, 0.25), "bass": [(0.5, 0.8), (1.5, 0.8), (2.5, 0.8), (3.5, 0.8)]}))
    P.append(("trance-128-offbeat-bass", constant(128), 40, 4,
              {"kick": every(1, 4, 1), "ohat": every(1, 4, 0.8, 0.5), "bass": every(1, 4, 1.0, 0.5),
               "stab": [(1.5, 0.6), (3.5, 0.6)]}))
    P.append(("skank-150-offbeat-chords", constant(150), 40, 4,
              {"kick": [(0, 0.9), (2, 0.9)], "snare": [(1, 0.8), (3, 0.8)], "stab": every(1, 4, 1.0, 0.5),
               "hat": every(0.5, 4, 0.4), "bass": [(0, 0.8), (1, 0.6), (2, 0.8), (3, 0.6)]}, "roots", "none"))
    P.append(("metal-170", constant(170), 40, 4,
              {"kick": every(0.5, 4, 0.8), "snare": [(1, 1), (3, 1)], "ride": every(1, 4, 0.6),
               "bass": every(0.5, 4, 0.6)}))
    P.append(("dnb-174", constant(174), 40, 4,
              {"kick": [(0, 1), (2.5, 0.9)], "snare": [(1, 1), (3, 1)], "hat": every(0.5, 4, 0.5),
               "bass": [(0, 0.9), (2.5, 0.8)]}))
    P.append(("hiphop-088-swing16", constant(88), 40, 4,
              {"kick": [(0, 1), (1.5 + 1 / 3, 0.7), (2.5, 0.9)], "snare": [(1, 1), (3, 1)],
               "hat": [(i / 2 + d, 0.5 if d == 0 else 0.35) for i in range(8) for d in (0, 1 / 3)],
               "bass": [(0, 0.9), (2.5, 0.8)]}))
    P.append(("trap-070-double-hats", constant(70), 40, 4,
              {"kick": [(0, 1), (1.75, 0.7), (2.5, 0.8)], "snare": [(2, 1)], "hat": every(0.25, 4, 0.5),
               "bass": [(0, 0.9), (2.5, 0.9)]}))
    P.append(("waltz-150-3-4", constant(150), 40, 3,
              {"kick": [(0, 0.9)], "bass": [(0, 1)], "stab": [(1, 0.5), (2, 0.5)], "hat": every(1, 3, 0.3)},
              "roots", "none"))
    # Oom-pah-pah near the clock's start tempo, where the bar-wise tracker
    # reaches the tempo by itself and the bar length decides its corrections.
    P.append(("waltz-126-oompah", constant(126), 40, 3,
              {"kick": [(0, 0.7)], "bass": [(0, 1)], "stab": [(1, 0.7), (2, 0.6)], "hat": [(2.5, 0.25)]},
              "roots", "none"))
    P.append(("ballad-066-triplet-hats", constant(66), 50, 4,
              {"kick": [(0, 1), (2.5, 0.6)], "snare": [(1, 0.9), (3, 0.9)],
               "hat": [(i + d, 0.5 if d == 0 else 0.35) for i in range(4) for d in (0, 1 / 3, 2 / 3)],
               "bass": [(0, 0.8), (2, 0.8)]}))
    # The octave and 3:2 traps again, with other patterns and seeds, so that no
    # single file decides the metrical level.
    P.append(("halftime-140", constant(140), 40, 4,
              {"kick": [(0, 1), (1.5, 0.7)], "snare": [(2, 1)], "hat": every(0.5, 4, 0.5),
               "bass": [(0, 0.9), (1.5, 0.7)]}))
    P.append(("shuffle-112", constant(112), 40, 4,
              {"kick": [(0, 1), (2, 0.9), (2 + 2 / 3, 0.5)], "snare": [(1, 1), (3, 1)], "ride": swing(4, 0.7),
               "bass": [(0, 0.8), (1, 0.6), (2, 0.8), (3, 0.6)]}))
    P.append(("dnb-172-ride", constant(172), 40, 4,
              {"kick": [(0, 1), (1.75, 0.6), (2.5, 0.9)], "snare": [(1, 1), (3, 1)], "ride": every(0.5, 4, 0.5),
               "bass": [(0, 0.9), (1.75, 0.6)]}))
    P.append(("trap-075-triplet-hats", constant(75), 40, 4,
              {"kick": [(0, 1), (0.75, 0.6), (2.5, 0.8)], "snare": [(2, 1)],
               "hat": [(i + d, 0.5 if d == 0 else 0.3) for i in range(4) for d in (0, 1 / 3, 2 / 3)],
               "bass": [(0, 0.9), (2.5, 0.8)]}))
    P.append(("step-125-110", step(125, 110, 22.0), 45, 4, ROCK()))
    P.append(("ramp-100-125", ramp(100, 125, 14.0, 24.0), 40, 4, ROCK()))
    P.append(("ramp-150-120", ramp(150, 120, 14.0, 24.0), 40, 4,
              {"kick": every(1, 4, 1), "ohat": every(1, 4, 0.8, 0.5), "clap": [(1, 0.8), (3, 0.8)],
               "bass": [(0.5, 0.8), (1.5, 0.8), (2.5, 0.8), (3.5, 0.8)]}))
    return P


def write_wav(path, audio):
    stereo = np.stack([audio, audio], axis=1)
    data = (np.clip(stereo, -1, 1) * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())


# ---------------------------------------------------------------- General MIDI

SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"  # Debian: fluid-soundfont-gm
GM_DRUMS = {"kick": 36, "snare": 38, "hat": 42, "ohat": 46, "ride": 51, "clap": 39}


def gm_pieces():
    """Grooves played by fluidsynth with General MIDI instruments: real drum
    kit, bass and piano timbres. (name, bpm, seconds, beats per bar, drums,
    bass positions, bass program, chord program)"""
    return [
        ("gm-pop-108", 108, 40, 4,
         {"kick": [(0, 100), (2, 95), (2.5, 70)], "snare": [(1, 100), (3, 100)], "hat": every(0.5, 4, 70)},
         [0, 1, 2, 3], 33, 0),
        ("gm-shuffle-124", 124, 40, 4,
         {"kick": [(0, 100), (2, 95)], "snare": [(1, 100), (3, 100)], "ride": swing(4, 80)},
         [0, 1, 2, 3], 32, 4),
        ("gm-punk-184", 184, 40, 4,
         {"kick": [(0, 110), (1.5, 90), (2, 110)], "snare": [(1, 110), (3, 110)], "hat": every(0.5, 4, 80)},
         [p for p, _ in every(0.5, 4, 1)], 34, 29),
        ("gm-waltz-138", 138, 40, 3,
         {"kick": [(0, 90)], "hat": [(1, 60), (2, 60)]}, [0], 32, 0),
    ]


def write_midi(path, bpm, seconds, bar, drums, bass, bass_program, chord_program, rng):
    import mido
    tpb = 480
    mid = mido.MidiFile(ticks_per_beat=tpb)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm), time=0))
    track.append(mido.Message("program_change", channel=0, program=bass_program, time=0))
    track.append(mido.Message("program_change", channel=1, program=chord_program, time=0))
    events = []  # (tick, order, message): note-offs (order 0) before note-ons at the same tick
    prog = PROGRESSIONS[rng.integers(len(PROGRESSIONS))]
    bars = int(np.ceil(seconds * bpm / 60.0 / bar))
    for b in range(bars):
        root = prog[(b // 2) % len(prog)] - 12
        start = b * bar * tpb
        for inst, hits in drums.items():
            for pos, vel in hits:
                t = start + int(round(pos * tpb))
                v = int(np.clip(vel * (0.9 + 0.2 * rng.random()), 1, 127))
                events.append((t, 1, mido.Message("note_on", channel=9, note=GM_DRUMS[inst], velocity=v)))
                events.append((t + tpb // 8, 0, mido.Message("note_off", channel=9, note=GM_DRUMS[inst])))
        for pos in bass:
            t = start + int(round(pos * tpb))
            events.append((t, 1, mido.Message("note_on", channel=0, note=root, velocity=95)))
            events.append((t + tpb * 2 // 5, 0, mido.Message("note_off", channel=0, note=root)))
        for note in triad(root + 12):
            events.append((start, 1, mido.Message("note_on", channel=1, note=note, velocity=55)))
            events.append((start + bar * tpb - tpb // 8, 0, mido.Message("note_off", channel=1, note=note)))
    events.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for t, _, msg in events:
        track.append(msg.copy(time=t - now))
        now = t
    mid.save(path)


def render_gm(outdir, name, bpm, seconds, bar, drums, bass, bass_program, chord_program):
    """Renders through fluidsynth; the beats are the MIDI file's own (the
    first beat at 0). Returns the beat times, or None without fluidsynth."""
    import shutil
    import subprocess
    import tempfile
    if shutil.which("fluidsynth") is None or not os.path.exists(SOUNDFONT):
        print(name, "skipped: needs fluidsynth and fluid-soundfont-gm")
        return None
    with tempfile.TemporaryDirectory() as d:
        midi, raw = os.path.join(d, "g.mid"), os.path.join(d, "g.wav")
        write_midi(midi, bpm, seconds, bar, drums, bass, bass_program, chord_program, rng_for(name))
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.8", "-r", str(RATE), "-F", raw, SOUNDFONT, midi],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(raw, "rb") as w:
            data = np.frombuffer(w.readframes(w.getnframes()), "<i2").reshape(-1, w.getnchannels())
    audio = data.mean(axis=1)[: int(seconds * RATE)] / 32768.0
    audio = audio / max(1e-9, np.max(np.abs(audio))) * 0.8
    write_wav(os.path.join(outdir, name + ".wav"), audio)
    beats = np.arange(0.0, seconds, 60.0 / bpm)
    return beats


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "devset"
    os.makedirs(outdir, exist_ok=True)
    made = []
    for name, tempo, seconds, bar, pattern, *rest in pieces():
        audio, beats = render(name, tempo, seconds, bar, pattern, *rest)
        write_wav(os.path.join(outdir, name + ".wav"), audio)
        changes = [float(t) for t in (22.0, 14.0) if "step" in name and t == 22.0 or "ramp" in name and t == 14.0]
        made.append((name, beats, bar, changes))
    for name, bpm, seconds, bar, *rest in gm_pieces():
        beats = render_gm(outdir, name, bpm, seconds, bar, *rest)
        if beats is not None:
            made.append((name, beats, bar, []))
    for name, beats, bar, changes in made:
        np.savetxt(os.path.join(outdir, name + ".beats"), beats, fmt="%.6f")
        with open(os.path.join(outdir, name + ".json"), "w") as f:
            json.dump({"beats_per_bar": bar, "changes": changes}, f)
        print(name, len(beats), "beats")


if __name__ == "__main__":
    main()
