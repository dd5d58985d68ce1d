#!/usr/bin/env python3
"""The tones of a recording, to compare the sound a window played with the sound file of a
headless run of the same session.

    tones.py RECORDING REFERENCE

RECORDING: raw 16-bit mono samples at 48 kHz (what parec records); REFERENCE: the WAV file
of `coilrush --headless --audio-out` (48 kHz, 16-bit, mono). Each is cut into tones, the
stretches where the signal is not silent; for each the program prints where it starts, how
long it lasts and how often it crosses zero, which for the speaker's square wave is twice
its pitch. The exit code is 0 when the recording holds the reference's tones: as many,
each as long (to 4 ms) and at the same pitch (the crossings to 3%, and 2), and as far
apart (to 150 ms: the window plays on real time, and on a busy machine a step of the game
that comes late puts its tone late), and 1 otherwise.
"""
import struct
import sys

RATE = 48000
# Below this the signal counts as silence; the speaker plays at a moderate volume, far
# above it, and the null sink adds no noise.
THRESHOLD = 300
# A tone goes on across a pause shorter than this (the zero crossings of a low tone).
GAP = RATE // 100


def samples_of_wav(data):
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit("tones.py: the reference is no WAV file")
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"data":
            chunk = data[at + 8:at + 8 + size]
            return struct.unpack("<%dh" % (len(chunk) // 2), chunk[:len(chunk) // 2 * 2])
        at += 8 + size + (size & 1)
    raise SystemExit("tones.py: the reference has no data")


def tones(samples):
    found = []
    start = last = None
    for i, value in enumerate(samples):
        if abs(value) > THRESHOLD:
            if start is None:
                start = i
            last = i
        elif start is not None and i - last > GAP:
            found.append((start, last))
            start = None
    if start is not None:
        found.append((start, last))
    result = []
    for first, end in found:
        crossings = sum(1 for j in range(first + 1, end + 1)
                        if (samples[j - 1] < 0) != (samples[j] < 0))
        result.append((first * 1000.0 / RATE, (end - first) * 1000.0 / RATE, crossings))
    return result


def show(name, found):
    for start, length, crossings in found:
        print("%s: at %.1f ms, %.1f ms long, %d zero crossings" % (name, start, length, crossings))


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    recording = tones(struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2]))
    with open(sys.argv[2], "rb") as f:
        reference = tones(samples_of_wav(f.read()))
    show("recording", recording)
    show("reference", reference)
    if not reference:
        print("the reference has no tone")
        return 1
    if len(recording) != len(reference):
        print("%d tones recorded, %d in the reference" % (len(recording), len(reference)))
        return 1
    for i, (got, want) in enumerate(zip(recording, reference)):
        if abs(got[1] - want[1]) > 4:
            print("tone %d lasts %.1f ms, not %.1f ms" % (i + 1, got[1], want[1]))
            return 1
        if abs(got[2] - want[2]) > max(2, want[2] * 0.03):
            print("tone %d crosses zero %d times, not %d" % (i + 1, got[2], want[2]))
            return 1
        if i > 0:
            apart = got[0] - recording[0][0]
            should = want[0] - reference[0][0]
            if abs(apart - should) > 150:
                print("tone %d starts %.1f ms after the first, not %.1f ms" % (i + 1, apart, should))
                return 1
    print("the recording holds the reference's %d tones" % len(reference))
    return 0


if __name__ == "__main__":
    sys.exit(main())
