#!/usr/bin/env python3
"""Speaks the Japanese announcements with espeak-ng and lays out the count-downs.

The game starts each count-down file once, at 10 and at 5 seconds left, and
does not start it again while it plays, so each file carries its five numbers
one second apart and ends before five seconds are over.
Usage: voices.py OUT_DIR
"""
import pathlib
import subprocess
import sys
import tempfile
import wave

import numpy as np

from synth import RATE, fade_edges, master, write_wav

VOICE = ["-v", "ja", "-s", "150", "-p", "68"]


def speak(text, extra=()):
    """The text spoken by espeak-ng, at RATE, trimmed of leading silence."""
    with tempfile.TemporaryDirectory() as tmp:
        raw, resampled = pathlib.Path(tmp, "raw.wav"), pathlib.Path(tmp, "out.wav")
        subprocess.run(["espeak-ng", *VOICE, *extra, "-w", str(raw), text], check=True)
        subprocess.run(["sox", "-R", "-D", str(raw), "-b", "16", str(resampled), "gain", "-3",
                        "silence", "1", "0.01", "0.5%", "rate", str(RATE), "channels", "1"], check=True)
        with wave.open(str(resampled)) as clip:
            pcm = np.frombuffer(clip.readframes(clip.getnframes()), dtype="<i2")
    return pcm / 32768.0


def count_down(words, total_seconds=4.9):
    out = np.zeros(int(total_seconds * RATE))
    for second, word in enumerate(words):
        clip = speak(word)[: RATE - RATE // 20]
        start = second * RATE
        out[start:start + clip.size] += clip / max(np.max(np.abs(clip)), 1e-9)
    return out


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    sounds = {
        "10_9_8_7_6.wav": count_down(["じゅう", "きゅう", "はち", "なな", "ろく"]),
        "5_4_3_2_1.wav": count_down(["ご", "よん", "さん", "に", "いち"]),
        "スタート！.wav": speak("スタート！", ["-p", "78", "-s", "165"]),
        "カウントダウン_残り1分.wav": speak("のこり、いっぷん！", ["-s", "140"]),
    }
    for name, signal in sounds.items():
        write_wav(out / name, fade_edges(master(signal, -14.0, ceiling=0.98)))
        print(f"{name} ({signal.size / RATE:.2f} s)")


if __name__ == "__main__":
    main()
