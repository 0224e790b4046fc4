#!/usr/bin/python3
"""Renders band-like songs with real instrument samples: MIDI written here
(drums, bass, chords, and a lead for some), played by fluidsynth through the
General MIDI soundfont of Debian's fluid-soundfont-gm.

Where make_devset.py builds its sounds from formulas, these pieces have the
timbres, reverb and loose timing of a band: every note is moved by a few
milliseconds at random and its velocity varies, songs start with an intro
without drums, and drums drop out for a break. The beats annotated are the
grid the band plays around, as a listener would tap it.

Every piece is seeded from its name, so the set is the same on every run.
Writes NAME.wav (44.1 kHz, 16-bit stereo), NAME.beats and NAME.json into the
output folder, in the same form as make_devset.py, for evaluate.py.

    apt-get install fluidsynth fluid-soundfont-gm python3-mido
    bench/devset/make_gm_set.py OUTDIR
"""

import json
import os
import subprocess
import sys
import tempfile
import wave

import mido
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_devset import beat_times, constant, ramp, rng_for, step  # noqa: E402

RATE = 44100
SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TICKS_PER_SECOND = 1920  # 960 ticks a quarter note at a fixed 120 BPM

KICK, SIDESTICK, SNARE, CLAP, HAT, PEDAL, OHAT, CRASH, RIDE, TAMB = 36, 37, 38, 39, 42, 44, 46, 49, 51, 54
TOMS = (50, 47, 45)


# ---------------------------------------------------------------- the band

class Song:
    """Notes placed in beats (floats), turned into seconds through the beat
    times, so any tempo map plays exactly on its annotated grid."""

    def __init__(self, name, beats, bar, swing=0.0):
        self.rng = rng_for(name)
        self.beats = beats
        self.bar = bar
        self.swing = swing  # 0: straight eighths; 1/6: triplet swing
        self.notes = []  # (seconds, channel, note, velocity, length seconds)

    def time_of(self, b):
        whole = int(np.floor(b))
        frac = b - whole
        if self.swing and abs(frac - 0.5) < 1e-9:
            frac += self.swing
        elif self.swing and abs(frac - 0.25) < 1e-9:
            frac += self.swing / 2
        elif self.swing and abs(frac - 0.75) < 1e-9:
            frac += self.swing / 2
        if whole + 1 >= len(self.beats):
            return None
        return self.beats[whole] + frac * (self.beats[whole + 1] - self.beats[whole])

    def add(self, b, channel, note, velocity, length_beats=0.25, loose=0.008):
        t = self.time_of(b)
        if t is None:
            return
        t += float(self.rng.normal(0.0, loose))
        end = self.time_of(b + length_beats)
        length = 0.1 if end is None else max(0.03, end - t - 0.01)
        v = int(np.clip(velocity + self.rng.normal(0.0, 7.0), 1, 127))
        self.notes.append((max(0.0, t), channel, note, v, length))

    def write(self, path, programs):
        events = []
        for t, ch, note, vel, length in self.notes:
            events.append((t, 1, mido.Message("note_on", channel=ch, note=note, velocity=vel)))
            events.append((t + length, 0, mido.Message("note_off", channel=ch, note=note, velocity=0)))
        events.sort(key=lambda e: (e[0], e[1]))
        mid = mido.MidiFile(ticks_per_beat=960)
        track = mido.MidiTrack()
        mid.tracks.append(track)
        track.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
        for ch, program in programs.items():
            track.append(mido.Message("program_change", channel=ch, program=program, time=0))
        last = 0
        for t, _, msg in events:
            tick = int(round(t * TICKS_PER_SECOND))
            track.append(msg.copy(time=tick - last))
            last = tick
        mid.save(path)


DRUMS, BASS, CHORDS, LEAD = 9, 0, 1, 2

PROGRESSIONS = {
    "pop": [(0, "maj"), (7, "maj"), (9, "min"), (5, "maj")],
    "blues": [(0, "maj"), (0, "maj"), (5, "maj"), (0, "maj"), (7, "maj"), (5, "maj"), (0, "maj"), (7, "maj")],
    "minor": [(0, "min"), (8, "maj"), (3, "maj"), (10, "maj")],
}


def chord_notes(root, kind, key):
    third = 3 if kind == "min" else 4
    base = 60 + key + root
    if base > 66:
        base -= 12
    return [base, base + third, base + 7]


def bars_of(song):
    return int((len(song.beats) - 2) // song.bar)


def play(song, style, key, progression, intro_bars=2, break_at=None, lead=False):
    """The whole arrangement of a style; the intro has no drums, the break
    (one bar from break_at) drums and bass only on its first beat."""
    rng = song.rng
    prog = PROGRESSIONS[progression]
    for bar in range(bars_of(song)):
        b0 = bar * song.bar
        root, kind = prog[bar % len(prog)]
        chord = chord_notes(root, kind, key)
        bass = 36 + key + root
        drums = bar >= intro_bars and not (break_at is not None and break_at <= bar < break_at + 1)
        in_break = break_at is not None and break_at <= bar < break_at + 1
        if in_break:
            song.add(b0, DRUMS, CRASH, 100)
            song.add(b0, DRUMS, KICK, 110)
            song.add(b0, BASS, bass, 100, 1.0)
            for n in chord:
                song.add(b0, CHORDS, n, 85, 2.0)
            continue
        if bar == intro_bars or (break_at is not None and bar == break_at + 1):
            song.add(b0, DRUMS, CRASH, 105)
        style(song, b0, bar, chord, bass, drums, rng)
        if lead and bar >= intro_bars + 2 and bar % 4 in (0, 1):
            scale = [0, 2, 4, 7, 9]
            for i in range(song.bar * 2):
                if rng.random() < 0.55:
                    note = 72 + key + scale[int(rng.integers(len(scale)))]
                    song.add(b0 + i * 0.5, LEAD, note, 80, 0.5, loose=0.012)


def rock(song, b0, bar, chord, bass, drums, rng):
    for i in range(8):
        b = b0 + i * 0.5
        if drums:
            song.add(b, DRUMS, HAT, 75 if i % 2 == 0 else 55, loose=0.006)
        song.add(b, BASS, bass, 95 if i % 2 == 0 else 75, 0.45)
    if drums:
        for b, v in ((0, 115), (2, 105), (2.5, 85)):
            song.add(b0 + b, DRUMS, KICK, v, loose=0.005)
        for b in (1, 3):
            song.add(b0 + b, DRUMS, SNARE, 110, loose=0.006)
        if bar % 8 == 7:
            for i, t in enumerate(TOMS):
                song.add(b0 + 3 + i * 0.25, DRUMS, t, 100)
    for b in (0, 1.5, 2.5):
        for n in chord:
            song.add(b0 + b, CHORDS, n - 12, 85, 1.0)


def pop_piano(song, b0, bar, chord, bass, drums, rng):
    for i in range(4):
        for n in chord:
            song.add(b0 + i, CHORDS, n, 80 if i % 2 == 0 else 65, 0.9, loose=0.012)
        if drums:
            song.add(b0 + i, DRUMS, HAT, 60)
            song.add(b0 + i + 0.5, DRUMS, HAT, 45)
    song.add(b0, BASS, bass, 95, 1.5)
    song.add(b0 + 2, BASS, bass + 7, 85, 1.5)
    if drums:
        song.add(b0, DRUMS, KICK, 100)
        song.add(b0 + 2.5, DRUMS, KICK, 80)
        song.add(b0 + 1, DRUMS, SIDESTICK, 90)
        song.add(b0 + 3, DRUMS, SIDESTICK, 90)


def funk(song, b0, bar, chord, bass, drums, rng):
    if drums:
        for i in range(16):
            song.add(b0 + i * 0.25, DRUMS, HAT, 70 if i % 4 == 0 else 50 if i % 2 == 0 else 38, loose=0.004)
        for b in (0, 0.75, 2.5):
            song.add(b0 + b, DRUMS, KICK, 105)
        for b in (1, 3):
            song.add(b0 + b, DRUMS, SNARE, 112)
        for b in (1.75, 2.25, 3.75):
            song.add(b0 + b, DRUMS, SNARE, 40)
    for b, off in ((0, 0), (0.75, 12), (1.5, 0), (2.5, 10), (3.25, 12)):
        song.add(b0 + b, BASS, bass + off, 105, 0.2)
    for b in (0.5, 1.25, 2.0, 2.75, 3.5):
        for n in chord:
            song.add(b0 + b, CHORDS, n + 12, 70, 0.15)


def shuffle(song, b0, bar, chord, bass, drums, rng):
    walk = [0, 4, 7, 9]
    for i in range(4):
        song.add(b0 + i, BASS, bass + walk[i], 95, 0.9)
        if drums:
            song.add(b0 + i, DRUMS, RIDE, 80)
            song.add(b0 + i + 0.5, DRUMS, RIDE, 55)
        for n in chord:
            song.add(b0 + i + 0.5, CHORDS, n, 60, 0.3)
    if drums:
        song.add(b0, DRUMS, KICK, 100)
        song.add(b0 + 2, DRUMS, KICK, 95)
        song.add(b0 + 1, DRUMS, SNARE, 105)
        song.add(b0 + 3, DRUMS, SNARE, 105)
        song.add(b0 + 1, DRUMS, PEDAL, 60)
        song.add(b0 + 3, DRUMS, PEDAL, 60)


def punk(song, b0, bar, chord, bass, drums, rng):
    for i in range(8):
        b = b0 + i * 0.5
        for n in chord[:2]:
            song.add(b, CHORDS, n - 12, 95, 0.45, loose=0.006)
        song.add(b, BASS, bass, 100, 0.45)
    if drums:
        for i in range(4):
            song.add(b0 + i, DRUMS, KICK if i % 2 == 0 else SNARE, 115, loose=0.006)
            song.add(b0 + i, DRUMS, CRASH if i == 0 and bar % 4 == 0 else HAT, 85)
            song.add(b0 + i + 0.5, DRUMS, HAT, 60)
        song.add(b0 + 2.5, DRUMS, KICK, 90)


def reggae(song, b0, bar, chord, bass, drums, rng):
    if drums:
        for i in range(8):
            song.add(b0 + i * 0.5, DRUMS, HAT, 55 if i % 2 == 0 else 45)
        song.add(b0 + 2, DRUMS, KICK, 110)
        song.add(b0 + 2, DRUMS, SIDESTICK, 105)
    for i in range(4):
        for n in chord:
            song.add(b0 + i + 0.5, CHORDS, n, 90, 0.2, loose=0.006)
    for b, off in ((0, 0), (0.75, 0), (1.5, 7), (2.5, 12), (3, 7)):
        song.add(b0 + b, BASS, bass + off, 100, 0.5)


def disco(song, b0, bar, chord, bass, drums, rng):
    if drums:
        for i in range(4):
            song.add(b0 + i, DRUMS, KICK, 110, loose=0.004)
            song.add(b0 + i + 0.5, DRUMS, OHAT, 80)
            song.add(b0 + i, DRUMS, HAT, 45)
        song.add(b0 + 1, DRUMS, CLAP, 100)
        song.add(b0 + 3, DRUMS, CLAP, 100)
    for i in range(8):
        song.add(b0 + i * 0.5, BASS, bass + (12 if i % 2 else 0), 95, 0.4)
    for n in chord:
        song.add(b0, CHORDS, n + 12, 70, 4.0)


def waltz(song, b0, bar, chord, bass, drums, rng):
    song.add(b0, BASS, bass, 105, 0.9)
    for i in (1, 2):
        for n in chord:
            song.add(b0 + i, CHORDS, n, 80, 0.6)
    if drums:
        song.add(b0, DRUMS, KICK, 95)
        song.add(b0 + 1, DRUMS, HAT, 60)
        song.add(b0 + 2, DRUMS, HAT, 60)


def ballad_128(song, b0, bar, chord, bass, drums, rng):
    # Triplet arpeggios over a half-time backbeat on 3: tempting at double tempo
    arp = chord + [chord[0] + 12]
    for i in range(12):
        song.add(b0 + i / 3, CHORDS, arp[i % 4], 70 if i % 3 == 0 else 55, 0.3, loose=0.01)
    song.add(b0, BASS, bass, 95, 3.5)
    if drums:
        song.add(b0, DRUMS, KICK, 100)
        song.add(b0 + 2, DRUMS, SNARE, 100)
        for i in range(4):
            song.add(b0 + i, DRUMS, HAT, 55)


def metal(song, b0, bar, chord, bass, drums, rng):
    for i in range(8):
        b = b0 + i * 0.5
        song.add(b, CHORDS, chord[0] - 24, 110 if i % 2 == 0 else 90, 0.4, loose=0.005)
        song.add(b, BASS, bass - 12 if bass > 36 else bass, 105, 0.4)
    if drums:
        for i in range(8):
            song.add(b0 + i * 0.5, DRUMS, KICK, 100, loose=0.004)
        song.add(b0 + 1, DRUMS, SNARE, 120)
        song.add(b0 + 3, DRUMS, SNARE, 120)
        for i in range(4):
            song.add(b0 + i, DRUMS, CRASH if i == 0 else RIDE, 90)


def boombap(song, b0, bar, chord, bass, drums, rng):
    if drums:
        for i in range(8):
            song.add(b0 + i * 0.5, DRUMS, HAT, 65 if i % 2 == 0 else 50, loose=0.01)
        for b in (0, 1.75, 2.5):
            song.add(b0 + b, DRUMS, KICK, 110)
        for b in (1, 3):
            song.add(b0 + b, DRUMS, SNARE, 115)
    song.add(b0, BASS, bass, 100, 1.5)
    song.add(b0 + 2.5, BASS, bass + 3, 90, 1.0)
    for n in chord:
        song.add(b0, CHORDS, n, 65, 3.5, loose=0.015)


def pieces():
    """(name, tempo function, seconds, beats per bar, style, programs,
    progression, swing, lead, break bar)"""
    return [
        ("gm-rock-112", constant(112), 55, 4, rock, {BASS: 33, CHORDS: 29}, "pop", 0.0, False, 12),
        ("gm-pop-096-piano", constant(96), 55, 4, pop_piano, {BASS: 32, CHORDS: 0, LEAD: 73}, "pop", 0.0, True, 10),
        ("gm-funk-104", constant(104), 55, 4, funk, {BASS: 36, CHORDS: 7}, "minor", 0.0, False, 14),
        ("gm-shuffle-126", constant(126), 55, 4, shuffle, {BASS: 32, CHORDS: 17, LEAD: 65}, "blues", 1 / 6, True, 16),
        ("gm-punk-182", constant(182), 50, 4, punk, {BASS: 34, CHORDS: 30}, "pop", 0.0, False, 24),
        ("gm-reggae-078", constant(78), 60, 4, reggae, {BASS: 33, CHORDS: 27}, "minor", 0.0, False, 8),
        ("gm-disco-124", constant(124), 55, 4, disco, {BASS: 38, CHORDS: 48}, "minor", 0.0, False, 16),
        ("gm-waltz-162", constant(162), 55, 3, waltz, {BASS: 32, CHORDS: 21}, "pop", 0.0, False, 20),
        ("gm-ballad-064-triplets", constant(64), 60, 4, ballad_128, {BASS: 32, CHORDS: 0}, "pop", 0.0, False, 8),
        ("gm-metal-168", constant(168), 50, 4, metal, {BASS: 34, CHORDS: 30}, "minor", 0.0, False, 20),
        ("gm-boombap-090-swing", constant(90), 55, 4, boombap, {BASS: 33, CHORDS: 4}, "minor", 1 / 6, False, 10),
        ("gm-rock-step-128-116", step(128, 116, 28.0), 55, 4, rock, {BASS: 34, CHORDS: 30}, "pop", 0.0, False, None),
        ("gm-rock-ramp-100-124", ramp(100, 124, 16.0, 30.0), 50, 4, rock, {BASS: 33, CHORDS: 29}, "pop", 0.0, True, None),
    ]


def render(mid_path, wav_path, seconds):
    """Plays the MIDI file and keeps its first `seconds`, so that no beat is
    heard beyond the annotations."""
    full = wav_path + ".full"
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-O", "s16", "-T", "wav",
                    "-F", full, SOUNDFONT, mid_path], check=True, stdout=subprocess.DEVNULL)
    with wave.open(full, "rb") as r:
        params = r.getparams()
        frames = r.readframes(int(seconds * RATE))
    with wave.open(wav_path, "wb") as w:
        w.setparams(params)
        w.writeframes(frames)
    os.remove(full)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "gmset"
    os.makedirs(outdir, exist_ok=True)
    for name, tempo, seconds, bar, style, programs, progression, swing, lead, break_at in pieces():
        beats = beat_times(tempo, seconds + 2.0, start=0.3)  # notes run on past the end
        song = Song(name, beats, bar, swing)
        key = int(rng_for(name + "key").integers(0, 7))
        play(song, style, key, progression, break_at=break_at, lead=lead)
        with tempfile.TemporaryDirectory() as d:
            mid = os.path.join(d, name + ".mid")
            song.write(mid, programs)
            render(mid, os.path.join(outdir, name + ".wav"), seconds)
        annotated = beats[beats <= seconds]
        np.savetxt(os.path.join(outdir, name + ".beats"), annotated, fmt="%.6f")
        changes = [28.0] if "step" in name else [16.0] if "ramp" in name else []
        with open(os.path.join(outdir, name + ".json"), "w") as f:
            json.dump({"beats_per_bar": bar, "changes": changes}, f)
        print(name, len(annotated), "beats")


if __name__ == "__main__":
    main()
