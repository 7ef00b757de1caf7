#!/usr/bin/env python3
"""Generate Tandrel's sound effects into data/sounds/.

    python3 tools/make_sounds.py          (from anywhere; plain python3, no extras)

Writes one WAV file per effect (22050 Hz, mono, 16-bit PCM), the names the
game plays them by:

  click.wav      a menu row was clicked
  jump.wav       a classic jump begins
  hit.wav        an obstacle took a life
  level.wav      a new level was reached
  lost.wav       the game-over screen says "you lost."
  highscore.wav  the name entry of a new highscore opens
  saved.wav      the new highscore holder's name is saved

Every effect is synthesised here in one style that suits the pictures:
bright pulse and triangle waves as an old home computer's sound chip made
them, but band-limited (no harmonic above 9 kHz, so nothing aliases),
each note shaped by a short attack and release, and the whole effect
faded in and out so that it starts and ends on silence without a click.
All effects are scaled to the same RMS level, their peaks kept below
-1 dBFS. The output is the same on every run (the noise of the hit comes
from a fixed-seed generator). At the end a table gives each effect's
length, peak and RMS.
"""
import math
import os
import random
import struct
import wave

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
SOUNDS = os.path.join(ROOT, "data", "sounds")

RATE = 22050
FULL_SCALE = 32767
TARGET_RMS_DB = -16.0          # every effect's RMS level, dBFS
PEAK_LIMIT_DB = -1.0           # no effect's peak above this
FADE_IN = 0.003                # seconds of the whole effect's fade-in and fade-out
FADE_OUT = 0.012
HARMONIC_FULL = 7000.0         # harmonics are whole below this frequency...
HARMONIC_CUT = 9000.0          # ...and gone above this one


def note(name):
    """The frequency of a note such as "C6" or "F#5" (A4 = 440 Hz)."""
    steps = {"C": -9, "D": -7, "E": -5, "F": -4, "G": -2, "A": 0, "B": 2}
    pitch = steps[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        pitch += 1
        rest = rest[1:]
    return 440.0 * 2 ** ((pitch + 12 * (int(rest) - 4)) / 12)


# ------------------------------------------------------------- waveforms ----

def harmonic_weight(frequency):
    """How much of a harmonic at this frequency is kept: a smooth roll-off,
    so that harmonics fade rather than pop while the pitch sweeps."""
    if frequency <= HARMONIC_FULL:
        return 1.0
    if frequency >= HARMONIC_CUT:
        return 0.0
    x = (frequency - HARMONIC_FULL) / (HARMONIC_CUT - HARMONIC_FULL)
    return math.cos(x * math.pi / 2) ** 2


def pulse_series(duty):
    """Fourier amplitudes of a pulse wave of that duty cycle (0.5: square),
    as a function of the harmonic number; the phase offset centres the pulse."""
    return lambda k: 2.0 / (k * math.pi) * math.sin(k * math.pi * duty)


def triangle_series(k):
    return 0.0 if k % 2 == 0 else 8.0 / (math.pi * k) ** 2 * (-1) ** ((k - 1) // 2)


def oscillator(pitch, seconds, series, vibrato=0.0, vibrato_rate=7.0):
    """Samples of a band-limited wave whose frequency follows pitch(t), t in
    seconds from its start; the phase runs on continuously through the sweep."""
    samples = []
    phase = 0.0
    for i in range(int(round(seconds * RATE))):
        t = i / RATE
        frequency = pitch(t) * (1.0 + vibrato * math.sin(2 * math.pi * vibrato_rate * t))
        phase += 2 * math.pi * frequency / RATE
        value = 0.0
        k = 1
        while k * frequency < HARMONIC_CUT:
            amplitude = series(k)
            if amplitude:
                value += amplitude * harmonic_weight(k * frequency) * math.sin(k * phase)
            k += 1
        samples.append(value)
    return samples


def noise(seconds, seed, smoothing):
    """Low-passed white noise from a fixed seed: a one-pole filter, 0 < smoothing < 1."""
    generator = random.Random(seed)
    samples = []
    level = 0.0
    for _ in range(int(round(seconds * RATE))):
        level += (1.0 - smoothing) * (generator.uniform(-1.0, 1.0) - level)
        samples.append(level * 2.5)
    return samples


# -------------------------------------------------------------- shaping ----

def faded(samples, fade_in, fade_out):
    """Raised-cosine fades over the first and the last that many seconds:
    the samples start and end on silence."""
    count = len(samples)
    in_n = max(1, int(fade_in * RATE))
    out_n = max(1, int(fade_out * RATE))
    shaped = []
    for i, value in enumerate(samples):
        gain = 1.0
        if i < in_n:
            gain *= 0.5 - 0.5 * math.cos(math.pi * i / in_n)
        if i >= count - out_n:
            gain *= 0.5 - 0.5 * math.cos(math.pi * (count - 1 - i) / out_n)
        shaped.append(value * gain)
    return shaped


def envelope(samples, attack=0.004, release=0.015, decay=None):
    """A note's shape: an attack and a release, and in between an
    exponential decay with that time constant (None: held)."""
    if decay is not None:
        samples = [value * math.exp(-i / RATE / decay) for i, value in enumerate(samples)]
    return faded(samples, attack, release)


def mix(*parts):
    """Sums (start seconds, samples, gain) parts into one stretch of samples."""
    length = max(int(round(start * RATE)) + len(samples) for start, samples, _ in parts)
    out = [0.0] * length
    for start, samples, gain in parts:
        offset = int(round(start * RATE))
        for i, value in enumerate(samples):
            out[offset + i] += value * gain
    return out


def melody(notes, series, gap=0.0, **shape):
    """Notes one after another: (note name or Hz, seconds) pairs, each shaped alike."""
    parts = []
    start = 0.0
    for pitch, seconds in notes:
        frequency = note(pitch) if isinstance(pitch, str) else pitch
        tone = oscillator(lambda t, f=frequency: f, seconds, series)
        parts.append((start, envelope(tone, **shape), 1.0))
        start += seconds + gap
    return mix(*parts)


def sweep(start_hz, end_hz, seconds):
    """A pitch that glides exponentially from one frequency to the other."""
    return lambda t: start_hz * (end_hz / start_hz) ** min(1.0, t / seconds)


def finish(samples):
    """The whole effect faded in and out, then scaled to the common RMS level
    with its peak below the limit; as 16-bit integers."""
    edged = faded(samples, FADE_IN, FADE_OUT)
    rms = math.sqrt(sum(v * v for v in edged) / len(edged))
    peak = max(abs(v) for v in edged)
    scale = 10 ** (TARGET_RMS_DB / 20) / rms
    scale = min(scale, 10 ** (PEAK_LIMIT_DB / 20) / peak)
    return [int(round(v * scale * FULL_SCALE)) for v in edged]


# -------------------------------------------------------------- effects ----

def click():
    """A short bright tick, falling a little in pitch."""
    tone = oscillator(sweep(note("A6"), note("E6"), 0.04), 0.06, pulse_series(0.25))
    return envelope(tone, attack=0.002, release=0.01, decay=0.025)


def jump():
    """A pulse wave gliding up an octave and a half: the runner leaves the ground."""
    tone = oscillator(sweep(note("E4"), note("B5"), 0.16), 0.2, pulse_series(0.25))
    return envelope(tone, attack=0.004, release=0.03, decay=0.16)


def hit():
    """A thud: a triangle falling two octaves under a burst of filtered noise."""
    thud = envelope(oscillator(sweep(note("A4"), note("A2"), 0.18), 0.26, triangle_series),
                    attack=0.002, release=0.04, decay=0.12)
    crunch = envelope(noise(0.09, seed=18, smoothing=0.55), attack=0.001, release=0.03, decay=0.03)
    buzz = envelope(oscillator(sweep(note("E4"), note("E2"), 0.12), 0.14, pulse_series(0.5)),
                    attack=0.002, release=0.03, decay=0.05)
    return mix((0.0, thud, 1.0), (0.0, crunch, 0.45), (0.0, buzz, 0.35))


def level():
    """A rising major arpeggio: a milestone."""
    notes = [("C6", 0.065), ("E6", 0.065), ("G6", 0.065), ("C7", 0.15)]
    return melody(notes, pulse_series(0.125), attack=0.003, release=0.02, decay=0.25)


def lost():
    """Three falling notes and a last one sinking with a wobble: the run is over."""
    steps = melody([("G5", 0.13), ("E5", 0.13), ("C5", 0.13)], pulse_series(0.5), gap=0.02,
                   attack=0.004, release=0.03, decay=0.3)
    sink = oscillator(sweep(note("B4"), note("F4"), 0.3), 0.34, pulse_series(0.5), vibrato=0.012, vibrato_rate=9)
    sink = envelope(sink, attack=0.006, release=0.12, decay=0.4)
    return mix((0.0, steps, 1.0), (0.45, sink, 1.0))


def highscore():
    """A short fanfare ending on a held, shimmering top note."""
    notes = [("G5", 0.07), ("C6", 0.07), ("E6", 0.07), ("G6", 0.07), ("E6", 0.07)]
    run = melody(notes, pulse_series(0.25), gap=0.005, attack=0.003, release=0.02)
    top = oscillator(lambda t: note("G6"), 0.34, pulse_series(0.25), vibrato=0.01, vibrato_rate=8)
    top = envelope(top, attack=0.005, release=0.12, decay=0.35)
    harmony = envelope(oscillator(lambda t: note("C5"), 0.34, triangle_series), attack=0.005, release=0.12, decay=0.35)
    return mix((0.0, run, 1.0), (0.375, top, 1.0), (0.375, harmony, 0.6))


def saved():
    """Two notes up a fourth: done, kept."""
    return melody([("E6", 0.07), ("A6", 0.17)], pulse_series(0.5), gap=0.01, attack=0.003, release=0.05, decay=0.12)


EFFECTS = [
    ("click", click),
    ("jump", jump),
    ("hit", hit),
    ("level", level),
    ("lost", lost),
    ("highscore", highscore),
    ("saved", saved),
]


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


def decibels(value):
    return 20 * math.log10(value / FULL_SCALE)


def main():
    os.makedirs(SOUNDS, exist_ok=True)
    print("%-10s %8s %10s %10s" % ("effect", "seconds", "peak dBFS", "RMS dBFS"))
    for name, make in EFFECTS:
        samples = finish(make())
        write_wav(os.path.join(SOUNDS, name + ".wav"), samples)
        peak = max(abs(v) for v in samples)
        rms = math.sqrt(sum(v * v for v in samples) / len(samples))
        print("%-10s %8.3f %10.1f %10.1f" % (name, len(samples) / RATE, decibels(peak), decibels(rms)))


if __name__ == "__main__":
    main()
