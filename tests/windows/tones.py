#!/usr/bin/env python3
"""The sounds of a recording, to compare the sound a window played with the sound file of
a headless run of the same session.

    tones.py [--after-marker] RECORDING REFERENCE
    tones.py --marker           (a short tone, raw, on standard output)
    tones.py --has-sound FILE   (exit 0 when the raw recording holds a sound)

RECORDING: raw 16-bit mono samples at 48 kHz (what parec records); REFERENCE: the WAV file
of `coilrush --headless --audio-out` (48 kHz, 16-bit, mono). Each is cut into tones, the
stretches where the signal is not silent, and the tones into sounds, the tones less than
100 ms apart (an effect of several tones, or a tone that a busy machine could not hand to
the sound server in one piece). For each sound the program prints where it starts, for how
long it sounds in all and how often it crosses zero, which for the speaker's square wave is
twice its pitch. The exit code is 0 when the recording holds the reference's sounds: as
many, each sounding as long (to 4 ms) at the same pitch (the crossings to 5%, and 3: a
busy machine may drop a few samples; a wrong sample rate is 9% off), and
as far apart (to 150 ms: the window plays on real time, and on a busy machine a step of the
game that comes late puts its sound late), and 1 otherwise. --after-marker: the recording
begins with the marker tone that showed it was running, which is left out.
"""
import struct
import sys

RATE = 48000
# Below this the signal counts as silence; the speaker plays at a moderate volume, far
# above it, and the null sink adds no noise.
THRESHOLD = 300
# A tone goes on across a pause shorter than this (the zero crossings of a low tone).
GAP = RATE // 100
# Tones closer than this are one sound.
SOUND_GAP = RATE // 10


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
    return found


def sounds(samples):
    """(start ms, sounding ms, zero crossings) of each sound."""
    result = []
    for first, end in tones(samples):
        crossings = sum(1 for j in range(first + 1, end + 1)
                        if (samples[j - 1] < 0) != (samples[j] < 0))
        if result and first - result[-1][3] < SOUND_GAP:
            start, sounding, counted, _ = result[-1]
            result[-1] = (start, sounding + end - first, counted + crossings, end)
        else:
            result.append((first, end - first, crossings, end))
    return [(s * 1000.0 / RATE, n * 1000.0 / RATE, c) for s, n, c, _ in result]


def show(name, found):
    for start, length, crossings in found:
        print("%s: at %.1f ms, sounding %.1f ms, %d zero crossings" % (name, start, length, crossings))


def samples_of_raw(path):
    with open(path, "rb") as f:
        raw = f.read()
    return struct.unpack("<%dh" % (len(raw) // 2), raw[:len(raw) // 2 * 2])


def main():
    args = sys.argv[1:]
    if args == ["--marker"]:
        # 50 ms of a 1 kHz square wave at the speaker's volume.
        period = RATE // 1000
        tone = [6000 if i % period < period // 2 else -6000 for i in range(RATE // 20)]
        sys.stdout.buffer.write(struct.pack("<%dh" % len(tone), *tone))
        return 0
    if len(args) == 2 and args[0] == "--has-sound":
        return 0 if tones(samples_of_raw(args[1])) else 1
    after_marker = bool(args) and args[0] == "--after-marker"
    if after_marker:
        args = args[1:]
    if len(args) != 2:
        raise SystemExit(__doc__)
    recording = sounds(samples_of_raw(args[0]))
    if after_marker:
        recording = recording[1:]
    with open(args[1], "rb") as f:
        reference = sounds(samples_of_wav(f.read()))
    show("recording", recording)
    show("reference", reference)
    if not reference:
        print("the reference has no sound")
        return 1
    if len(recording) != len(reference):
        print("%d sounds recorded, %d in the reference" % (len(recording), len(reference)))
        return 1
    for i, (got, want) in enumerate(zip(recording, reference)):
        if abs(got[1] - want[1]) > 4:
            print("sound %d sounds for %.1f ms, not %.1f ms" % (i + 1, got[1], want[1]))
            return 1
        if abs(got[2] - want[2]) > max(3, want[2] * 0.05):
            print("sound %d crosses zero %d times, not %d" % (i + 1, got[2], want[2]))
            return 1
        if i > 0:
            apart = got[0] - recording[0][0]
            should = want[0] - reference[0][0]
            if abs(apart - should) > 150:
                print("sound %d starts %.1f ms after the first, not %.1f ms" % (i + 1, apart, should))
                return 1
    print("the recording holds the reference's %d sounds" % len(reference))
    return 0


if __name__ == "__main__":
    sys.exit(main())
