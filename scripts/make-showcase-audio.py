#!/usr/bin/env python3
"""Synthesises the example production's music and its one sound sample.

The music is 184 beats at 120 bpm (92 seconds) so that beats in the timeline land
exactly on the kicks: A minor - F - C - G, four beats a chord, with a kick on every
beat, off-beat hats, a plucked bass and a soft pad. Sections: intro (beats 0-15, pad
and rising hats), main (16-79), break (80-95, pad only), the 3D stage (96-159) and the finale (160-183).

Writes WAV files; scripts/make-showcase-audio.sh encodes the music to MP3.
Only the standard library is used so the script runs anywhere python3 does.
"""
import math
import random
import struct
import sys
import wave

RATE = 44100
BPM = 120.0
BEATS = 184
BEAT = 60.0 / BPM
CHORDS = [  # root midi note and chord tones (semitones above the root)
    (57, (0, 3, 7)),   # A minor
    (53, (0, 4, 7)),   # F major
    (48, (0, 4, 7)),   # C major
    (55, (0, 4, 7)),   # G major
]


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def add(buffer, start, samples, gain):
    for i, value in enumerate(samples):
        j = start + i
        if j >= len(buffer):
            break
        buffer[j] += value * gain


def kick():
    length = int(0.35 * RATE)
    out, phase = [], 0.0
    for i in range(length):
        t = i / RATE
        freq = 45.0 + 110.0 * math.exp(-t * 30.0)
        phase += 2.0 * math.pi * freq / RATE
        out.append(math.sin(phase) * math.exp(-t * 9.0))
    return out


def hat(rng, decay):
    length = int(0.08 * RATE)
    out, previous = [], 0.0
    for i in range(length):
        noise = rng.uniform(-1.0, 1.0)
        high = noise - previous  # crude high-pass keeps the hiss bright
        previous = noise
        out.append(high * math.exp(-i / RATE * decay))
    return out


def pluck(freq, seconds):
    length = int(seconds * RATE)
    out = []
    for i in range(length):
        t = i / RATE
        saw = 2.0 * ((t * freq) % 1.0) - 1.0
        sub = math.sin(2.0 * math.pi * freq * 0.5 * t)
        out.append((0.5 * saw + 0.7 * sub) * math.exp(-t * 5.0))
    return out


def pad(freqs, seconds):
    length = int(seconds * RATE)
    attack = 0.25 * RATE
    out = []
    for i in range(length):
        t = i / RATE
        envelope = min(1.0, i / attack) * min(1.0, (length - i) / attack)
        value = sum(math.sin(2.0 * math.pi * f * t) + 0.3 * math.sin(2.0 * math.pi * f * 2.003 * t) for f in freqs)
        out.append(value / len(freqs) * envelope)
    return out


def chime():
    """The sound sample: a bright two-partial bell hit of about 0.8 s."""
    length = int(0.8 * RATE)
    return [
        (math.sin(2 * math.pi * 1318.5 * i / RATE) + 0.5 * math.sin(2 * math.pi * 1975.5 * i / RATE))
        * math.exp(-i / RATE * 5.0) * 0.6
        for i in range(length)
    ]


def music():
    rng = random.Random(871)
    total = int(BEATS * BEAT * RATE)
    mix = [0.0] * total
    kick_sound = kick()
    for beat in range(BEATS):
        start = int(beat * BEAT * RATE)
        root, tones = CHORDS[(beat // 4) % 4]
        intro, breakdown = beat < 16, 80 <= beat < 96
        if beat % 4 == 0:
            add(mix, start, pad([midi_hz(root + 12 + t) for t in tones], 4 * BEAT), 0.22)
        if not breakdown and beat >= 8:
            add(mix, start, kick_sound, 0.9)
        hat_gain = 0.05 + 0.1 * (beat / 16.0) if intro else (0.0 if breakdown else 0.15)
        if hat_gain > 0.0:
            add(mix, start + int(0.5 * BEAT * RATE), hat(rng, 60.0), hat_gain)
        if not intro and not breakdown:
            for half in (0, 1):
                note = root - 12 + (7 if half and beat % 2 else 0)
                add(mix, start + int(half * 0.5 * BEAT * RATE), pluck(midi_hz(note), 0.5 * BEAT), 0.28)
    peak = max(abs(v) for v in mix) or 1.0
    return [v / peak * 0.9 for v in mix]


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767)) for v in samples))


if __name__ == "__main__":
    music_wav, sample_wav = sys.argv[1], sys.argv[2]
    write_wav(music_wav, music())
    write_wav(sample_wav, chime())
