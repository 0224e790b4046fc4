#!/usr/bin/python3
"""Renders songs that sound like a band recorded live, played by fluidsynth
through the General MIDI soundfont of Debian's fluid-soundfont-gm. Nobody
tunes on this set: it is kept to measure at the end, on material closer to a
recording than make_gm_set.py.

What makes it sound live and recorded:
- the tempo wanders (a smooth random walk of about 1 % over several bars),
  and the annotated beats follow the tempo map exactly;
- each player has a feel of their own: bass a few ms late, hats early, snare
  laid back, the voice behind the beat, every note loose by a few ms;
- a drum fill on the last bar of every 4 or 8 bars, a crash on the downbeat
  after it; an intro without drums (one instrument, sometimes only a pad),
  verses quieter than choruses, a breakdown without drums or bass;
- a full mix: a sustained part (pad, organ or strings) and a lead melody that
  stands in for a voice, both through the whole song;
- a master bus: gentle compression, a peak limiter and a little hiss; some
  pieces are band-limited like a cheap recording.

The annotated beats are the quarter notes a listener taps: the grid the band
plays around, following the tempo map, none in silence.

Pieces and what each tests:
  band-bossa-136          2-feel: bass on 1 and 3, syncopated guitar, cross-stick clave
  band-country-train-112  train beat: snare sixteenths, accents on 2 and 4, boom-chick bass
  band-motown-118         snare and tambourine on every beat, busy bass, strings
  band-house-122          four on the floor, open hats on the "and", intro with a pad only
  band-trance-138         off-beat bass and open hats, a breakdown with no kick (arpeggio, pad, lead)
  band-dnb-172            fast breakbeat: the half tempo (86) is tempting
  band-hiphop-094-swing16 swung sixteenths, lazy kick; cheap band-limited recording
  band-halftime-140       snare on 3 only (annotated at 140, not 70)
  band-ska-160            off-beat guitar skank over walking bass: phase trap
  band-soul-072-triplets  slow 12/8 feel: triplet piano and hats tempt 216 and 144
  band-gospel-waltz-096   3/4 (beats per bar 3), organ and choir, piano oom-pah-pah
  band-ramp-140-112       a slowing down over about 8 s
  band-step-100-120       a sudden step up
  band-medley-118-092     two songs back to back, 2 s of silence between, new tempo

Every piece is seeded from its name, so the set is the same on every run.
Writes NAME.wav (44.1 kHz, 16-bit stereo), NAME.beats and NAME.json into the
output folder, in the same form as the other two sets, for evaluate.py.

    apt-get install fluidsynth fluid-soundfont-gm python3-mido
    bench/devset/make_band_set.py OUTDIR
"""

import json
import os
import sys
import tempfile
import wave

import mido
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_devset import RATE, beat_times, constant, ramp, rng_for, step  # noqa: E402
from make_gm_set import (BASS, CHORDS, CLAP, CRASH, DRUMS, HAT, KICK, LEAD, OHAT, RIDE, SIDESTICK,  # noqa: E402
                         SNARE, TAMB, TOMS, Song, chord_notes, render)

PAD, HORNS = 3, 4
SHAKER = 70
MIX = {DRUMS: (110, 64), BASS: (105, 60), CHORDS: (80, 40), LEAD: (95, 70), PAD: (62, 88), HORNS: (75, 30)}
GAP = 2.0  # seconds of silence between the songs of a medley


# ---------------------------------------------------------------- a live band's time

def wander(name, seconds, depth=0.01, knot_s=5.0):
    """A smooth random walk of the tempo, as a factor near 1: an AR(1) walk on
    knots a few bars apart, joined by cosine segments so the tempo never jumps."""
    rng = rng_for(name + "wander")
    knots = np.zeros(int(seconds / knot_s) + 3)
    for i in range(1, len(knots)):
        knots[i] = 0.75 * knots[i - 1] + rng.normal(0.0, depth * 0.5)
    knots = np.clip(knots, -depth, depth)

    def factor(t):
        i = min(int(t / knot_s), len(knots) - 2)
        w = (1 - np.cos(np.pi * min(1.0, t / knot_s - i))) / 2
        return 1.0 + knots[i] * (1 - w) + knots[i + 1] * w
    return factor


def feel_of(name):
    """Each player's place around the grid, in seconds (kick on it)."""
    rng = rng_for(name + "feel")
    late = lambda lo, hi: float(rng.uniform(lo, hi)) / 1000.0
    return {BASS: late(3, 9), (DRUMS, HAT): -late(2, 7), (DRUMS, OHAT): -late(2, 7), (DRUMS, SHAKER): -late(2, 6),
            (DRUMS, SNARE): late(6, 14), (DRUMS, CLAP): late(4, 10), (DRUMS, SIDESTICK): late(3, 9),
            CHORDS: late(-3, 6), LEAD: late(8, 22), HORNS: late(2, 10), PAD: 0.0}


class BandSong(Song):
    """A Song played with feel: per-player offsets, a level for the section's
    dynamics, optionally swung sixteenths, and drums that leave room for a fill."""

    def __init__(self, name, beats, bar, swing16=0.0):
        super().__init__(name, beats, bar)
        self.feel = feel_of(name)
        self.swing16 = swing16
        self.level = 1.0
        self.part = "intro"
        self.room = None  # (from, to) in beats: only the fill plays drums there

    def time_of(self, b):
        frac = b - np.floor(b)
        if self.swing16 and min(abs(frac - 0.25), abs(frac - 0.75)) < 1e-9:
            b += self.swing16
        return super().time_of(b)

    def add(self, b, channel, note, velocity, length_beats=0.25, loose=0.008, fill=False):
        if channel == DRUMS and not fill and self.room and self.room[0] <= b < self.room[1]:
            return
        count = len(self.notes)
        super().add(b, channel, note, velocity * self.level, length_beats, loose)
        if len(self.notes) > count:
            t, ch, n, v, length = self.notes[-1]
            shift = self.feel.get((channel, note), self.feel.get(channel, 0.0))
            self.notes[-1] = (max(0.0, t + shift), ch, n, v, length)

    def hits(self, b0, channel, note, pattern, **kw):
        """pattern: [(beat within the bar, velocity), ...]"""
        for pos, vel in pattern:
            self.add(b0 + pos, channel, note, vel, **kw)

    def write(self, path, programs, mix):
        """Writes the MIDI file with each channel's volume and pan (mix: {channel: (volume, pan)})."""
        super().write(path, programs)
        mid = mido.MidiFile(path)
        for ch, (volume, pan) in mix.items():
            mid.tracks[0].insert(1, mido.Message("control_change", channel=ch, control=7, value=volume))
            mid.tracks[0].insert(1, mido.Message("control_change", channel=ch, control=10, value=pan))
        mid.save(path)


def pulse(step_, bar, vel, offset=0.0, accent=None):
    """Evenly spaced hits in a bar; accent: velocity on the beats."""
    n = int(round(bar / step_))
    return [(offset + i * step_, accent if accent and abs((i * step_) % 1) < 1e-9 else vel)
            for i in range(n) if offset + i * step_ < bar - 1e-9]


# ---------------------------------------------------------------- styles (one bar each)

def bossa(song, b0, chord, bass, on):
    if "drums" in on:
        clave = [(0, 80), (1.5, 78), (3, 80)] if int(b0 // song.bar) % 2 == 0 else [(1, 78), (2.5, 78)]
        song.hits(b0, DRUMS, SIDESTICK, clave)
        song.hits(b0, DRUMS, SHAKER, pulse(0.5, 4, 45, accent=60), loose=0.005)
        song.hits(b0, DRUMS, KICK, [(0, 85), (1.5, 60), (2, 85), (3.5, 60)])
    if "bass" in on:
        for pos, off in ((0, 0), (1.5, 7), (2, 7), (3.5, 0)):
            song.add(b0 + pos, BASS, bass + off, 95, 0.45 if pos % 1 else 1.4)
    if "chords" in on:
        for pos in (0, 1, 1.5, 2.5, 3.5):
            for n in chord + [chord[0] + 10]:
                song.add(b0 + pos, CHORDS, n, 62, 0.4, loose=0.01)


def country_train(song, b0, chord, bass, on):
    if "drums" in on:
        song.hits(b0, DRUMS, SNARE, pulse(0.25, 4, 42, accent=50) + [(1, 105), (3, 105)], loose=0.005)
        song.hits(b0, DRUMS, KICK, [(0, 100), (2, 95)])
    if "bass" in on:
        song.add(b0, BASS, bass, 100, 0.9)
        song.add(b0 + 2, BASS, bass + 7 if bass + 7 < 52 else bass - 5, 95, 0.9)
    if "chords" in on:
        for pos in (0, 1, 1.5, 2, 3, 3.5):
            for n in chord:
                song.add(b0 + pos, CHORDS, n, 75 if pos % 2 else 55, 0.3, loose=0.006)


def motown(song, b0, chord, bass, on):
    if "drums" in on:
        song.hits(b0, DRUMS, SNARE, pulse(1, 4, 80, accent=None) if song.part == "chorus" else [(1, 95), (3, 95)])
        song.hits(b0, DRUMS, TAMB, pulse(1, 4, 85))
        song.hits(b0, DRUMS, KICK, [(0, 100), (1.5, 70), (2, 95), (3.5, 65)])
        song.hits(b0, DRUMS, HAT, pulse(0.5, 4, 50))
    if "bass" in on:
        for pos, off in ((0, 0), (0.75, 12), (1, 7), (2, 0), (2.5, 4), (3, 7), (3.5, 9)):
            song.add(b0 + pos, BASS, bass + off, 95, 0.4)
    if "chords" in on:
        for pos in (1, 3):
            for n in chord:
                song.add(b0 + pos, CHORDS, n, 78, 0.4)
    if "horns" in on:
        for n in chord:
            song.add(b0 + 1.5, HORNS, n + 12, 85, 0.4)


def house(song, b0, chord, bass, on):
    if "drums" in on:
        song.hits(b0, DRUMS, KICK, pulse(1, 4, 110), loose=0.002)
        song.hits(b0, DRUMS, OHAT, pulse(1, 4, 80, offset=0.5), loose=0.004)
        song.hits(b0, DRUMS, CLAP, [(1, 95), (3, 95)])
        song.hits(b0, DRUMS, HAT, pulse(0.25, 4, 30), loose=0.004)
    if "bass" in on:
        for pos in (0.5, 1.5, 2.5, 3.5, 3.75):
            song.add(b0 + pos, BASS, bass + (12 if pos == 3.75 else 0), 100, 0.3)
    if "chords" in on:
        for pos in (0.75, 2.25, 3.5):
            for n in chord:
                song.add(b0 + pos, CHORDS, n + 12, 70, 0.35)


def trance(song, b0, chord, bass, on):
    if "drums" in on:
        song.hits(b0, DRUMS, KICK, pulse(1, 4, 115), loose=0.001)
        song.hits(b0, DRUMS, OHAT, pulse(1, 4, 75, offset=0.5), loose=0.002)
        song.hits(b0, DRUMS, CLAP, [(1, 80), (3, 80)])
    if "bass" in on:
        for pos in (0.5, 1.5, 2.5, 3.5):
            song.add(b0 + pos, BASS, bass + 12, 105, 0.4, loose=0.001)
    if "chords" in on:
        arp = chord + [chord[0] + 12]
        for i in range(16):
            song.add(b0 + i * 0.25, CHORDS, arp[i % 4] + 12, 60, 0.2, loose=0.001)


def dnb(song, b0, chord, bass, on):
    if "drums" in on:
        song.hits(b0, DRUMS, KICK, [(0, 110), (2.5, 105)], loose=0.004)
        song.hits(b0, DRUMS, SNARE, [(1, 115), (3, 115), (1.75, 40), (3.75, 45)], loose=0.004)
        song.hits(b0, DRUMS, RIDE if song.part == "chorus" else HAT, pulse(0.5, 4, 55, accent=70), loose=0.004)
    if "bass" in on:
        song.add(b0, BASS, bass - 12 if bass > 40 else bass, 105, 2.4)
        song.add(b0 + 2.5, BASS, bass + 3, 95, 1.4)
    if "chords" in on:
        for n in chord:
            song.add(b0 + 2.75, CHORDS, n + 12, 65, 0.25)


def hiphop(song, b0, chord, bass, on):
    if "drums" in on:
        song.hits(b0, DRUMS, HAT, pulse(0.25, 4, 40, accent=62), loose=0.01)
        song.hits(b0, DRUMS, KICK, [(0, 110), (0.75, 70), (1.75, 85), (2.5, 100)], loose=0.012)
        song.hits(b0, DRUMS, SNARE, [(1, 110), (3, 110)], loose=0.01)
    if "bass" in on:
        song.add(b0, BASS, bass, 100, 0.7)
        song.add(b0 + 1.75, BASS, bass, 85, 0.5)
        song.add(b0 + 2.5, BASS, bass + 3, 95, 1.2)
    if "chords" in on:
        for n in chord + [chord[0] + 10]:
            song.add(b0, CHORDS, n, 60, 1.8, loose=0.02)
            song.add(b0 + 2.75, CHORDS, n, 50, 1.0, loose=0.02)


def halftime(song, b0, chord, bass, on):
    if "drums" in on:
        song.hits(b0, DRUMS, HAT if song.part == "verse" else RIDE, pulse(0.5, 4, 55, accent=72), loose=0.005)
        song.hits(b0, DRUMS, KICK, [(0, 112), (1.5, 80), (3.5, 70)])
        song.hits(b0, DRUMS, SNARE, [(2, 118)])
    if "bass" in on:
        for i in range(8):
            song.add(b0 + i * 0.5, BASS, bass, 92 if i % 2 == 0 else 78, 0.45)
    if "chords" in on:
        for pos in (0, 1.5, 2):
            for n in (chord[0] - 12, chord[0] - 5):
                song.add(b0 + pos, CHORDS, n, 95, 1.4 if pos == 0 else 0.45)


def ska(song, b0, chord, bass, on):
    if "drums" in on:
        song.hits(b0, DRUMS, KICK, pulse(1, 4, 90))
        song.hits(b0, DRUMS, SNARE, [(1, 95), (3, 95)])
        song.hits(b0, DRUMS, HAT, pulse(1, 4, 75, offset=0.5), loose=0.004)
    if "bass" in on:
        for i, off in enumerate((0, 4, 7, 9)):
            song.add(b0 + i, BASS, bass + off, 98, 0.9)
    if "chords" in on:
        for i in range(4):
            for n in chord:
                song.add(b0 + i + 0.5, CHORDS, n, 95, 0.2, loose=0.005)
    if "horns" in on:
        for n in chord[:2]:
            song.add(b0 + 3.5, HORNS, n + 12, 90, 0.3)


def soul(song, b0, chord, bass, on):
    triplets = [(i + k / 3, 55 if k == 0 else 38) for i in range(4) for k in range(3)]
    if "drums" in on:
        song.hits(b0, DRUMS, HAT, triplets, loose=0.008)
        song.hits(b0, DRUMS, KICK, [(0, 100), (1 + 2 / 3, 70), (2, 90)])
        song.hits(b0, DRUMS, SNARE, [(1, 100), (3, 105)])
    if "bass" in on:
        for pos, off in ((0, 0), (1 + 2 / 3, 7), (2, 12), (3 + 2 / 3, 10)):
            song.add(b0 + pos, BASS, bass + off, 95, 0.3 if pos % 1 else 1.0)
    if "chords" in on:
        for pos, vel in triplets:
            for n in chord:
                song.add(b0 + pos, CHORDS, n, vel + 12, 0.3, loose=0.01)


def gospel_waltz(song, b0, chord, bass, on):
    if "drums" in on:
        song.hits(b0, DRUMS, KICK, [(0, 100)])
        song.hits(b0, DRUMS, SNARE if song.part == "chorus" else SIDESTICK, [(1, 75), (2, 80)])
        song.hits(b0, DRUMS, RIDE, [(0, 70), (1, 55), (2, 55), (2 + 2 / 3, 40)])
    if "bass" in on:
        song.add(b0, BASS, bass, 100, 1.8)
        song.add(b0 + 2, BASS, bass + 7, 80, 0.9)
    if "chords" in on:
        song.add(b0, CHORDS, chord[0] - 12, 80, 0.9)
        for pos in (1, 2):
            for n in chord:
                song.add(b0 + pos, CHORDS, n, 68, 0.7)


def anthem(song, b0, chord, bass, on):
    """Straight pop-rock: kick 1 and 3, snare 2 and 4, eighth bass, piano."""
    if "drums" in on:
        song.hits(b0, DRUMS, RIDE if song.part == "chorus" else HAT, pulse(0.5, 4, 55, accent=70), loose=0.005)
        song.hits(b0, DRUMS, KICK, [(0, 110), (2, 100), (2.5, 75)])
        song.hits(b0, DRUMS, SNARE, [(1, 112), (3, 112)])
    if "bass" in on:
        for i in range(8):
            song.add(b0 + i * 0.5, BASS, bass, 90 if i % 2 == 0 else 72, 0.45)
    if "chords" in on:
        for pos in (0, 1, 2, 3):
            for n in chord:
                song.add(b0 + pos, CHORDS, n, 72, 0.9, loose=0.01)


# ---------------------------------------------------------------- the arrangement

PROGRESSIONS = {
    "pop": [(0, "maj"), (7, "maj"), (9, "min"), (5, "maj")],
    "minor": [(0, "min"), (8, "maj"), (3, "maj"), (10, "maj")],
    "bossa": [(2, "min"), (7, "maj"), (0, "maj"), (9, "min")],
    "country": [(0, "maj"), (0, "maj"), (5, "maj"), (7, "maj")],
    "gospel": [(0, "maj"), (5, "maj"), (0, "maj"), (7, "maj"), (9, "min"), (5, "maj"), (7, "maj"), (0, "maj")],
    "soul": [(0, "maj"), (9, "min"), (5, "maj"), (7, "maj")],
}

LEVELS = {"intro": 0.72, "verse": 0.74, "chorus": 0.98, "breakdown": 0.62, "end": 1.0}
PLAYING = {"verse": {"drums", "bass", "chords", "pad", "lead"},
           "chorus": {"drums", "bass", "chords", "pad", "lead", "horns"},
           "breakdown": {"chords", "pad", "lead"}, "end": {"drums", "bass", "chords", "pad"}}


def plan(bars, intro, phrase, ending=False):
    """The song's form, one (part, index within the part, part length) per
    bar: intro, verse and chorus in turn, a breakdown of 4 bars after about
    60 %, and choruses to the end (a final bar of one hit when `ending`)."""
    form = [("intro", intro)]
    while sum(n for _, n in form) + 2 * phrase <= 0.6 * bars:
        form += [("verse", phrase), ("chorus", phrase)]
    form.append(("breakdown", 4))
    rest = bars - sum(n for _, n in form) - (1 if ending else 0)
    while rest > 0:
        form.append(("chorus", min(phrase, rest)))
        rest -= phrase
    if ending:
        form.append(("end", 1))
    return [(part, i, n) for part, n in form for i in range(n)]


def fill(song, b0, rng):
    """A drum fill over the bar's last beat or two, into a crash on the next downbeat."""
    length = 2 if rng.random() < 0.4 else 1
    start = b0 + song.bar - length
    song.room = (start, b0 + song.bar)
    kind = int(rng.integers(3))
    steps = int(length * 4)
    for i in range(steps):
        note = SNARE if kind == 0 else TOMS[min(2, i * 3 // steps)] if kind == 1 else (SNARE, TOMS[0], TOMS[2])[i % 3]
        song.add(start + i * 0.25, DRUMS, note, 70 + 40 * i / steps, fill=True, loose=0.006)
    song.add(start, DRUMS, KICK, 95, fill=True)
    song.add(b0 + song.bar, DRUMS, CRASH, 110, 1.0, fill=True)
    song.add(b0 + song.bar, DRUMS, KICK, 110, fill=True)


class Voice:
    """A lead line standing in for a singer: phrases of two bars with a breath
    at the end, stepwise over the scale, chord tones on the beats, each note
    held to the next."""

    RHYTHMS = [(0, 1, 1.5, 2, 3), (0.5, 1, 2, 2.5, 3.5), (0, 0.75, 1.5, 2, 3), (1, 1.5, 2, 2.5, 3),
               (0, 0.5, 1, 2, 2.5, 3, 3.5)]

    def __init__(self, key, minor, rng):
        degrees = (0, 2, 3, 5, 7, 8, 10) if minor else (0, 2, 4, 5, 7, 9, 11)
        self.scale = [60 + key + o + d for o in (-12, 0, 12, 24) for d in degrees]
        self.index = 9
        self.rng = rng

    def sing(self, song, b0, chord, phrase_bar, loud):
        rng = self.rng
        starts = [p for p in self.RHYTHMS[int(rng.integers(len(self.RHYTHMS)))] if p < song.bar]
        if phrase_bar % 2 == 1:
            starts = [p for p in starts if p < song.bar - 1.5]
        tones = {n % 12 for n in chord}
        for k, pos in enumerate(starts):
            self.index = int(np.clip(self.index + rng.integers(-2, 3), 8, 18 if loud else 15))
            if pos % 1 == 0:
                near = [j for j in range(6, 21) if self.scale[j] % 12 in tones]
                self.index = min(near, key=lambda j: abs(j - self.index))
            end = starts[k + 1] if k + 1 < len(starts) else song.bar - (1.5 if phrase_bar % 2 else 0.25)
            song.add(b0 + pos, LEAD, self.scale[self.index], 92 if loud else 76, max(0.2, end - pos - 0.05),
                     loose=0.018)


def arrange(song, tune, key, bars, ending):
    prog = PROGRESSIONS[tune["progression"]]
    voice = Voice(key, tune["progression"] == "minor", song.rng)
    form = plan(bars, tune["intro_bars"], tune["phrase"], ending)
    filled = False
    for bar, (part, i, n) in enumerate(form):
        b0 = bar * song.bar
        root, kind = prog[(bar // tune["chord_bars"]) % len(prog)]
        chord, bass = chord_notes(root, kind, key), 36 + key + root
        song.part, song.room = part, None
        song.level = LEVELS[part] * (1 + 0.1 * i / n)
        on = tune["intro"] if part == "intro" else PLAYING[part]
        drums_next = bar + 1 < len(form) and "drums" in PLAYING.get(form[bar + 1][0], ())
        if "drums" in on and i == 0 and bar > 0 and not filled:
            song.add(b0, DRUMS, CRASH, 105, 1.0)
        filled = drums_next and (i + 1 == n or (i + 1) % tune["fill_every"] == 0)
        if filled:
            fill(song, b0, song.rng)
        if part == "end":
            for n_ in chord:
                song.add(b0, CHORDS, n_, 100, 2.0)
            song.add(b0, BASS, bass, 100, 2.0)
            continue
        tune["style"](song, b0, chord, bass, on)
        if "pad" in on:
            for n_ in chord:
                song.add(b0, PAD, n_ - 12, 70, song.bar - 0.1, loose=0.0)
        if "lead" in on:
            voice.sing(song, b0, chord, i, part == "chorus")


# ---------------------------------------------------------------- the master bus

def shaped(x, response):
    """x filtered in the frequency domain by a real response(frequencies), zero phase."""
    spectrum = np.fft.rfft(x, axis=0)
    f = np.fft.rfftfreq(len(x), 1.0 / RATE)
    return np.fft.irfft(spectrum * response(f)[:, None], n=len(x), axis=0)


def band_limit(x, low, high):
    """A cheap recording: gentle high- and low-pass slopes."""
    return shaped(x, lambda f: 1 / np.sqrt(1 + (low / np.maximum(f, 1.0)) ** 4) / np.sqrt(1 + (f / high) ** 6))


def gain_curve(x, threshold, ratio, attack_s, release_s, block_s=0.002):
    """The gain of a peak compressor (limiter when ratio is large), looking one block ahead."""
    peak = np.abs(x).max(axis=1)
    block = int(block_s * RATE)
    n = len(peak) // block + 1
    peaks = np.pad(peak, (0, n * block - len(peak))).reshape(n, block).max(axis=1)
    peaks = np.maximum(peaks, np.append(peaks[1:], 0))
    over = np.maximum(0.0, 20 * np.log10(np.maximum(peaks, 1e-9)) - threshold)
    target = -over * (1 - 1 / ratio)
    attack, release = np.exp(-block_s / attack_s), np.exp(-block_s / release_s)
    gain = np.zeros(n)
    g = 0.0
    for k, t in enumerate(target):
        g = attack * g + (1 - attack) * t if t < g else release * g + (1 - release) * t
        gain[k] = g
    at = (np.arange(len(x)) / block).clip(0, n - 1)
    return 10 ** (np.interp(at, np.arange(n), gain) / 20)


def master(x, name, tone):
    """Compression, a limiter at -1.5 dBFS, hiss at about -64 dBFS, and for some pieces a band limit."""
    if tone:
        x = band_limit(x, *tone)
    x = x / max(1e-9, np.abs(x).max())
    x = x * gain_curve(x, -14.0, 2.5, 0.010, 0.200)[:, None]
    x = x / max(1e-9, np.percentile(np.abs(x), 99.95)) * 0.95
    x = x * gain_curve(x, -1.5, 50.0, 0.001, 0.080)[:, None]
    rng = rng_for(name + "hiss")
    hiss = shaped(rng.standard_normal(x.shape), lambda f: 1 / np.sqrt(np.maximum(f, 20.0) / 1000.0))
    hiss *= 10 ** (-64 / 20) / hiss.std()
    return np.clip(x + hiss, -1.0, 1.0)


# ---------------------------------------------------------------- pieces

def tune(style, programs, tempo, seconds, bar=4, progression="pop", intro=("chords",), intro_bars=4,
         phrase=8, fill_every=4, chord_bars=1, swing16=0.0, changes=()):
    return {"style": style, "programs": programs, "tempo": tempo, "seconds": seconds, "bar": bar,
            "progression": progression, "intro": set(intro), "intro_bars": intro_bars, "phrase": phrase,
            "fill_every": fill_every, "chord_bars": chord_bars, "swing16": swing16, "changes": changes}


def pieces():
    """(name, songs played one after the other, band limit (low Hz, high Hz) or None)"""
    return [
        ("band-bossa-136", [tune(bossa, {BASS: 32, CHORDS: 24, LEAD: 73, PAD: 48}, constant(136), 80,
                                 progression="bossa", chord_bars=2, fill_every=8)], None),
        ("band-country-train-112", [tune(country_train, {BASS: 32, CHORDS: 25, LEAD: 22, PAD: 19}, constant(112), 75,
                                         progression="country", intro_bars=2)], None),
        ("band-motown-118", [tune(motown, {BASS: 33, CHORDS: 0, LEAD: 65, PAD: 48, HORNS: 61}, constant(118), 80,
                                  intro=("drums",), intro_bars=2)], None),
        ("band-house-122", [tune(house, {BASS: 38, CHORDS: 4, LEAD: 80, PAD: 89}, constant(122), 85,
                                 progression="minor", intro=("pad",), fill_every=8, chord_bars=2)], None),
        ("band-trance-138", [tune(trance, {BASS: 38, CHORDS: 81, LEAD: 81, PAD: 90}, constant(138), 90,
                                  progression="minor", intro=("chords",), phrase=8, fill_every=8, chord_bars=2)],
         None),
        ("band-dnb-172", [tune(dnb, {BASS: 38, CHORDS: 4, LEAD: 54, PAD: 89}, constant(172), 75,
                               progression="minor", intro=("pad",), intro_bars=8, chord_bars=2, fill_every=8)],
         None),
        ("band-hiphop-094-swing16", [tune(hiphop, {BASS: 33, CHORDS: 4, LEAD: 66, PAD: 49}, constant(94), 75,
                                          progression="minor", intro=("chords",), intro_bars=2, chord_bars=2,
                                          swing16=0.08)], (220.0, 3500.0)),
        ("band-halftime-140", [tune(halftime, {BASS: 34, CHORDS: 30, LEAD: 29, PAD: 18}, constant(140), 75,
                                    progression="minor", intro=("chords",), chord_bars=2, fill_every=8)], None),
        ("band-ska-160", [tune(ska, {BASS: 32, CHORDS: 27, LEAD: 56, PAD: 16, HORNS: 57}, constant(160), 70,
                               intro=("chords",), chord_bars=2, fill_every=8)], (120.0, 6000.0)),
        ("band-soul-072-triplets", [tune(soul, {BASS: 33, CHORDS: 0, LEAD: 52, PAD: 48}, constant(72), 85,
                                         progression="soul", intro=("chords",), intro_bars=2, phrase=4)], None),
        ("band-gospel-waltz-096", [tune(gospel_waltz, {BASS: 32, CHORDS: 0, LEAD: 52, PAD: 16}, constant(96), 80,
                                        bar=3, progression="gospel", intro=("pad",), intro_bars=4)], None),
        ("band-ramp-140-112", [tune(anthem, {BASS: 33, CHORDS: 0, LEAD: 73, PAD: 48}, ramp(140, 112, 36.0, 44.0), 80,
                                    intro_bars=2, changes=(36.0,))], None),
        ("band-step-100-120", [tune(motown, {BASS: 33, CHORDS: 2, LEAD: 65, PAD: 49, HORNS: 61},
                                    step(100, 120, 40.0), 80, intro=("chords",), intro_bars=2,
                                    changes=(40.0,))], (150.0, 5000.0)),
        ("band-medley-118-092", [tune(anthem, {BASS: 34, CHORDS: 29, LEAD: 73, PAD: 16}, constant(118), 38,
                                      intro_bars=2),
                                 tune(country_train, {BASS: 32, CHORDS: 25, LEAD: 22, PAD: 48}, constant(92), 42,
                                      progression="country", intro=("drums",), intro_bars=2)], None),
    ]


# ---------------------------------------------------------------- rendering

def play(name, s, ending):
    """Renders one song: returns the stereo audio and its annotated beats."""
    factor = wander(name, s["seconds"] + 4)
    beats = beat_times(lambda t: s["tempo"](t) * factor(t), s["seconds"] + 4.0, start=0.4)
    song = BandSong(name, beats, s["bar"], s["swing16"])
    bars = int(np.searchsorted(beats, s["seconds"]) // s["bar"]) + (0 if ending else 1)
    arrange(song, s, int(rng_for(name + "key").integers(0, 7)), bars, ending)
    last = (bars - 1) * s["bar"]  # the final hit, when the song ends
    seconds = beats[last] + 1.8 if ending else s["seconds"]
    with tempfile.TemporaryDirectory() as d:
        mid, wav = os.path.join(d, "song.mid"), os.path.join(d, "song.wav")
        song.write(mid, s["programs"], MIX)
        render(mid, wav, seconds)
        with wave.open(wav, "rb") as r:
            audio = np.frombuffer(r.readframes(r.getnframes()), "<i2").reshape(-1, 2) / 32768.0
    if ending:
        audio = audio * np.minimum(1.0, (len(audio) - np.arange(len(audio))) / (0.8 * RATE))[:, None]
        return audio, beats[: last + 1]
    return audio, beats[beats <= seconds]


def make(outdir, name, songs, tone):
    parts, annotated, changes, offset = [], [], [], 0.0
    for k, s in enumerate(songs):
        audio, beats = play(name if k == 0 else f"{name}-{k}", s, ending=k + 1 < len(songs))
        if k > 0:
            changes.append(round(offset + beats[0], 3))
        parts.append(audio)
        annotated.append(beats + offset)
        offset += len(audio) / RATE
        if k + 1 < len(songs):
            parts.append(np.zeros((int(GAP * RATE), 2)))
            offset += GAP
    changes += list(songs[0]["changes"])
    audio = master(np.concatenate(parts), name, tone)
    with wave.open(os.path.join(outdir, name + ".wav"), "wb") as w:
        w.setparams((2, 2, RATE, len(audio), "NONE", "not compressed"))
        w.writeframes((audio * 32767).astype("<i2").tobytes())
    beats = np.concatenate(annotated)
    np.savetxt(os.path.join(outdir, name + ".beats"), beats, fmt="%.6f")
    with open(os.path.join(outdir, name + ".json"), "w") as f:
        json.dump({"beats_per_bar": songs[0]["bar"], "changes": changes}, f)
    print(name, len(beats), "beats", flush=True)


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "bandset"
    os.makedirs(outdir, exist_ok=True)
    for name, songs, tone in pieces():
        make(outdir, name, songs, tone)


if __name__ == "__main__":
    main()
