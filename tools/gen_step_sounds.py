#!/usr/bin/env python3
"""Writes the two short step sounds (RIFF wave, 22050 Hz, 16-bit mono):
next.wav rises, back.wav falls. Run from the repository root."""
import math
import struct
import wave

RATE = 22050


def tone(path, start_hz, end_hz, seconds=0.09):
    frames = bytearray()
    n = int(RATE * seconds)
    phase = 0.0
    for i in range(n):
        t = i / n
        freq = start_hz + (end_hz - start_hz) * t
        phase += 2 * math.pi * freq / RATE
        envelope = math.sin(math.pi * t) ** 2  # soft attack and release
        frames += struct.pack('<h', int(9000 * envelope * math.sin(phase)))
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


tone('src/app/resources/sounds/next.wav', 660, 990)
tone('src/app/resources/sounds/back.wav', 990, 660)
