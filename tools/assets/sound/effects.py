#!/usr/bin/env python3
"""Synthesises the three sound effects. Usage: effects.py OUT_DIR"""
import pathlib
import sys

import numpy as np

from synth import RATE, bell, fade_edges, hz, lowpass_fft, marimba, master, seconds, write_wav


def peach_click():
    """A short juicy pop: a falling bubble tone over a wet squish."""
    t = seconds(0.16)
    sweep = 260 + 700 * np.exp(-t * 45)
    pop = np.sin(2 * np.pi * np.cumsum(sweep) / RATE) * np.exp(-t * 30)
    squish = lowpass_fft(np.random.default_rng(11).normal(0, 1, t.size), 2600, highpass=900)
    squish *= np.exp(-t * 70) * 0.5
    sparkle = 0.18 * marimba(hz(84), 0.1)[: t.size]
    return fade_edges(master(pop + squish + sparkle, -12.0))


def drag():
    """Lifting an item: a quick rising blip with a soft shimmer. The game restarts it
    whenever it has ended while the drag goes on, so it is short and gentle."""
    t = seconds(0.7)
    sweep = 500 + 500 * np.minimum(t / 0.12, 1.0)
    blip = np.sin(2 * np.pi * np.cumsum(sweep) / RATE) * np.minimum(t / 0.01, 1) * np.exp(-t * 16)
    shimmer = np.zeros_like(t)
    for delay, midi in ((0.08, 88), (0.18, 91), (0.28, 96)):
        note = bell(hz(midi), 0.2, 0.25)
        start = int(delay * RATE)
        shimmer[start:] += note[: t.size - start]
    return fade_edges(master(blip + shimmer, -18.0), fade_out=0.1)


def drop():
    """Setting an item down: a soft wooden thud and a two-note chime."""
    t = seconds(0.6)
    thud = np.sin(2 * np.pi * np.cumsum(90 + 120 * np.exp(-t * 40)) / RATE) * np.exp(-t * 18)
    chime = np.zeros_like(t)
    for delay, midi in ((0.03, 79), (0.11, 84)):
        note = marimba(hz(midi), 0.3, 0.6)
        start = int(delay * RATE)
        chime[start:] += note[: t.size - start]
    return fade_edges(master(thud + chime, -14.0), fade_out=0.15)


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, sound in (("ももクリック1_fc.wav", peach_click()), ("ドラッグ.wav", drag()), ("ドロップ.wav", drop())):
        write_wav(out / name, sound)
        print(f"{name} ({sound.size / RATE:.2f} s)")


if __name__ == "__main__":
    main()
