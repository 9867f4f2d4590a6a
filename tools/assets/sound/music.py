#!/usr/bin/env python3
"""Composes and renders the five music loops to WAV (oggenc makes the Ogg files).

Each track is a chord progression, a hand-written melody and accompaniment
patterns drawn from the chords. Levels are set for the volumes at which the
game plays each track, so the music sits under the voices and the clicks.
Usage: music.py OUT_DIR
"""
import pathlib
import sys

import numpy as np

from synth import (Loop, RATE, bass, bell, epiano, flute, kick, koto, marimba, master, note_number,
                   pad, pluck, rain, shaker, write_wav, hz)

CHORDS = {"": (0, 4, 7), "m": (0, 3, 7), "7": (0, 4, 7, 10), "m7": (0, 3, 7, 10),
          "maj7": (0, 4, 7, 11), "sus": (0, 5, 7), "5": (0, 7, 12)}


def chord(name, octave=3):
    """'Am7' -> MIDI numbers of its tones with the root in the given octave."""
    root = name[0] + (name[1] if len(name) > 1 and name[1] in "#b" else "")
    kind = name[len(root):]
    base = note_number(f"{root}{octave}")
    return [base + step for step in CHORDS[kind]]


def melody(bars, beats_per_bar=4, velocity=0.8):
    """Bars of 'NOTE:beats' tokens ('r' rests) -> (beat, length, midi, velocity) notes."""
    notes = []
    for index, bar in enumerate(bars):
        at = index * beats_per_bar
        for token in bar.split():
            pitch, length = token.split(":")
            length = float(length)
            if pitch != "r":
                notes.append((at, length, note_number(pitch), velocity))
            at += length
    return notes


def bass_line(progression, pattern=((0, 1.5), (2, 1.5)), velocity=0.9):
    return [(bar * 4 + at, length, chord(name, 2)[0], velocity)
            for bar, name in enumerate(progression) for at, length in pattern]


def arpeggio(progression, order, step=0.5, octave=4, velocity=0.45, length=0.5):
    notes = []
    for bar, name in enumerate(progression):
        tones = chord(name, octave)
        tones = tones + [t + 12 for t in tones]
        for i, pick in enumerate(order):
            notes.append((bar * 4 + i * step, length, tones[pick % len(tones)], velocity))
    return notes


def pads(progression, octave=4, velocity=0.5):
    return [(bar * 4, 4, tone, velocity) for bar, name in enumerate(progression) for tone in chord(name, octave)]


def drums(loop, bars, kick_beats=(0, 2), shaker_gain=0.6):
    for bar in range(bars):
        for beat in kick_beats:
            loop.add(kick(0.8), bar * 4 + beat, reverb=0.0)
        for eighth in range(8):
            accent = 1.0 if eighth % 2 else 0.55
            loop.add(shaker(accent * shaker_gain, seed=bar * 8 + eighth), bar * 4 + eighth / 2, reverb=0.05)


def title():
    progression = ["C", "G", "Am", "F", "C", "G", "F", "G", "Am", "F", "C", "G", "F", "G", "C", "C"]
    loop = Loop(bpm=116, beats=64)
    loop.play(marimba, melody([
        "E5:1 G5:1 C6:1.5 G5:0.5", "B5:1 A5:0.5 G5:0.5 D5:2", "C6:1 B5:0.5 A5:0.5 E5:1 A5:1", "G5:1.5 F5:0.5 A5:1 r:1",
        "E5:0.5 F5:0.5 G5:1 C6:1 E6:1", "D6:1.5 B5:0.5 G5:2", "A5:1 C6:1 F5:1 A5:1", "G5:1 B5:1 D6:1 r:1",
        "C6:1.5 B5:0.5 A5:1 E5:1", "F5:1 A5:1 C6:2", "E6:1 D6:0.5 C6:0.5 G5:1 E5:1", "D5:1 G5:1 B5:2",
        "A5:1 G5:0.5 F5:0.5 A5:1 C6:1", "B5:1 D6:1 B5:1 G5:1", "E6:1.5 D6:0.5 C6:1 G5:1", "C6:2 r:2"]), gain=0.9)
    loop.play(pluck, arpeggio(progression, [0, 2, 1, 2, 3, 2, 1, 2]), gain=0.5, reverb=0.2)
    loop.play(bass, bass_line(progression, ((0, 1), (1.5, 0.5), (2, 1), (3.5, 0.5))), gain=0.8, reverb=0.0)
    loop.play(pad, pads(progression), gain=0.5, reverb=0.5)
    drums(loop, 16)
    return master(loop.mix(1.2), -20.0)


def result():
    progression = ["F", "C", "Dm", "Bb", "F", "C", "Bb", "C", "Dm", "Bb", "C", "F"]
    loop = Loop(bpm=100, beats=48)
    loop.play(bell, melody([
        "A5:1 C6:1 F6:2", "E6:1 D6:0.5 C6:0.5 G5:2", "F5:1 A5:1 D6:1.5 C6:0.5", "Bb5:1 A5:1 F5:2",
        "C6:1 A5:1 C6:1 F6:1", "E6:1.5 F6:0.5 G6:2", "F6:1 D6:1 Bb5:1 D6:1", "C6:3 r:1",
        "D6:1 F6:1 E6:1 D6:1", "D6:1 C6:1 Bb5:2", "C6:1 E6:1 G6:1 E6:1", "F6:3 r:1"], velocity=0.7), gain=0.8)
    loop.play(pluck, arpeggio(progression, [0, 1, 2, 3, 4, 3, 2, 1]), gain=0.45)
    loop.play(bass, bass_line(progression), gain=0.8, reverb=0.0)
    loop.play(pad, pads(progression), gain=0.55, reverb=0.6)
    for bar in range(12):
        loop.add(kick(0.6), bar * 4, reverb=0.0)
    return master(loop.mix(1.8), -21.0)


def rainy_orchard():
    progression = ["Am7", "Fmaj7", "Cmaj7", "G", "Am7", "Fmaj7", "Em7", "Am7", "Dm7", "Em7", "Fmaj7", "G"]
    loop = Loop(bpm=76, beats=48)
    loop.play(flute, melody([
        "r:1 E5:1 G5:1 A5:1", "C6:2 A5:2", "G5:1.5 E5:0.5 D5:2", "r:2 D5:1 E5:1",
        "A5:1 G5:1 E5:2", "C5:2 D5:1 E5:1", "G5:2 E5:1 D5:1", "E5:4",
        "F5:1 A5:1 C6:1 A5:1", "G5:2 E5:2", "A5:1.5 G5:0.5 E5:1 C5:1", "D5:3 r:1"], velocity=0.5), gain=0.7, reverb=0.6)
    loop.play(epiano, arpeggio(progression, [0, 2, 4, 3], step=1.0, octave=3, velocity=0.55, length=1.5), gain=0.8, reverb=0.5)
    loop.play(bass, bass_line(progression, ((0, 3.5),), velocity=0.6), gain=0.7, reverb=0.1)
    loop.play(pad, pads(progression, velocity=0.35), gain=0.5, reverb=0.6)
    drips = np.random.default_rng(5)
    scale = [note_number(n) for n in ("A5", "C6", "D6", "E6", "G6", "A6")]
    for _ in range(14):
        loop.add(bell(hz(int(drips.choice(scale))), 0.3, 0.12), float(drips.uniform(0, 48)), reverb=0.8)
    mixed = loop.mix(2.2)
    mixed = mixed / np.sqrt(np.mean(mixed ** 2)) + 0.55 * rain(loop.length) / np.sqrt(np.mean(rain(loop.length) ** 2))
    return master(mixed, -19.5)


def peaceful_farm():
    progression = ["G", "D", "Em", "C", "G", "D", "C", "D", "Em", "C", "G", "D"]
    loop = Loop(bpm=92, beats=48)
    loop.play(flute, melody([
        "B4:1 D5:1 G5:1.5 F#5:0.5", "E5:1 D5:1 A4:2", "B4:1 E5:1 G5:1 F#5:1", "E5:2 C5:2",
        "D5:1 G5:1 B5:1.5 A5:0.5", "A5:1 F#5:1 D5:2", "E5:1 G5:1 C6:1 B5:1", "A5:3 r:1",
        "G5:1 B5:1 A5:1 G5:1", "E5:1 G5:1 E5:2", "D5:1.5 B4:0.5 D5:1 G5:1", "F#5:2 A5:2"], velocity=0.6), gain=0.8, reverb=0.4)
    loop.play(pluck, arpeggio(progression, [0, 2, 1, 3, 2, 4, 3, 2], octave=3, velocity=0.5), gain=0.6, reverb=0.25)
    loop.play(bass, bass_line(progression, ((0, 1.5), (2, 1), (3, 1))), gain=0.75, reverb=0.0)
    loop.play(pad, pads(progression, velocity=0.3), gain=0.45)
    for bar in range(12):
        for eighth in range(8):
            loop.add(shaker(0.35 if eighth % 2 else 0.15, seed=100 + bar * 8 + eighth), bar * 4 + eighth / 2, reverb=0.05)
    return master(loop.mix(1.5), -18.0)


def momo():
    progression = ["D5", "B5", "G5", "A5", "D5", "E5", "G5", "A5", "B5", "G5", "A5", "D5"]
    loop = Loop(bpm=88, beats=48)
    loop.play(flute, melody([
        "A5:1 B5:1 A5:0.5 G5:0.5 E5:1", "D5:1 E5:1 G5:2", "A5:1.5 G5:0.5 E5:1 D5:1", "E5:3 r:1",
        "B5:1 D6:1 B5:0.5 A5:0.5 G5:1", "A5:1 B5:1 E5:2", "G5:1 A5:1 B5:1 A5:1", "A5:3 r:1",
        "D6:1 B5:1 A5:1 G5:1", "E5:1 G5:1 A5:2", "B5:1 A5:0.5 G5:0.5 E5:1 G5:1", "D5:3 r:1"], velocity=0.6), gain=0.75, reverb=0.5)
    loop.play(koto, arpeggio(progression, [0, 1, 2, 1, 3, 2, 4, 2], octave=4, velocity=0.55), gain=0.7, reverb=0.35)
    loop.play(bass, bass_line(progression, ((0, 2), (2.5, 1)), velocity=0.7), gain=0.7, reverb=0.0)
    for bar in range(12):
        loop.add(kick(0.9), bar * 4, reverb=0.2)
        loop.add(kick(0.5), bar * 4 + 2.5, reverb=0.2)
    return master(loop.mix(1.6), -14.0)


TRACKS = {
    "Title": title,
    "result": result,
    "雨の降る桃畑": rainy_orchard,
    "Peaceful_Peach_farm": peaceful_farm,
    "桃": momo,
}


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, compose in TRACKS.items():
        signal = compose()
        write_wav(out / f"{name}.wav", signal)
        print(f"{name}.wav ({signal.size / RATE:.1f} s)")


if __name__ == "__main__":
    main()
