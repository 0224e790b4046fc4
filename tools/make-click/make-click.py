#!/usr/bin/env python3
"""Writes the metronome click: a short 1.1 kHz burst, mono 16-bit PCM at 44100 Hz.

The output is the same bytes on every run (no randomness, integer rounding
only), so the committed assets/Click.wav can be checked against it:

    tools/make-click/make-click.py assets/Click.wav
"""

import argparse
import math
import struct
import sys
import wave

SAMPLE_RATE = 44100
FRAMES = 5090                # about 115 ms: short enough for 500 BPM beats
FREQUENCY = 1100.0           # where the click's energy sits; cuts through a mix
OVERTONE = 3300.0            # a faint third partial gives the attack its edge
OVERTONE_LEVEL = 0.15
PEAK = 0.8                   # headroom below full scale
ATTACK_FRAMES = 44           # 1 ms rise: sharp, but without a step at the start
DECAY_SECONDS = 0.018        # time constant of the exponential decay
OVERTONE_DECAY_SECONDS = 0.006
FADE_FRAMES = 256            # last frames taper to exactly zero


def envelope(n):
    rise = math.sin(0.5 * math.pi * n / ATTACK_FRAMES) ** 2 if n < ATTACK_FRAMES else 1.0
    remaining = FRAMES - 1 - n
    fall = 0.5 - 0.5 * math.cos(math.pi * remaining / FADE_FRAMES) if remaining < FADE_FRAMES else 1.0
    return rise * fall


def sample(n):
    t = n / SAMPLE_RATE
    main = math.sin(2.0 * math.pi * FREQUENCY * t) * math.exp(-t / DECAY_SECONDS)
    edge = OVERTONE_LEVEL * math.sin(2.0 * math.pi * OVERTONE * t) * math.exp(-t / OVERTONE_DECAY_SECONDS)
    value = PEAK * envelope(n) * (main + edge) / (1.0 + OVERTONE_LEVEL)
    return max(-32767, min(32767, int(round(value * 32767))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", help="WAV file to write")
    args = parser.parse_args()

    frames = b"".join(struct.pack("<h", sample(n)) for n in range(FRAMES))

    with wave.open(args.output, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(frames)

    return 0


if __name__ == "__main__":
    sys.exit(main())
