"""A small synthesiser for the game's effects and music loops.

Everything is mono float64 at RATE samples per second. Instruments return a
whole note (attack to silence) as an array; a Loop mixes notes into a buffer
of exact loop length, wrapping whatever rings past the end back onto the
start, and its reverb is a circular convolution, so every loop joins
seamlessly with itself.
"""
import wave

import numpy as np

RATE = 44100


def seconds(n):
    return np.arange(int(n * RATE)) / RATE


def hz(midi):
    return 440.0 * 2.0 ** ((midi - 69) / 12.0)


def note_number(name):
    """'C4' -> 60, 'F#5' -> 78, 'Bb3' -> 58."""
    steps = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
    base = steps[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b":
        base += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return base + 12 * (int(rest) + 1)


def envelope(t, attack, decay_rate, hold=None, release=0.05):
    """Fast attack, exponential decay; if hold is given the note is cut with a
    short release after hold seconds."""
    env = np.minimum(t / max(attack, 1e-4), 1.0) * np.exp(-decay_rate * np.maximum(t - attack, 0))
    if hold is not None:
        env *= np.clip(1.0 - (t - hold) / release, 0.0, 1.0)
    return env


# --- instruments: (frequency, duration in seconds, velocity) -> samples ---

def marimba(f, dur, vel=1.0):
    t = seconds(max(dur, 0.6) + 0.6)
    body = np.sin(2 * np.pi * f * t) * envelope(t, 0.002, 5.0)
    overtone = 0.35 * np.sin(2 * np.pi * f * 3.93 * t) * envelope(t, 0.001, 18.0)
    return vel * (body + overtone)


def bell(f, dur, vel=1.0):
    t = seconds(max(dur, 1.0) + 1.2)
    index = 2.2 * np.exp(-t * 3.0)
    tone = np.sin(2 * np.pi * f * t + index * np.sin(2 * np.pi * f * 3.5 * t))
    return vel * 0.8 * tone * envelope(t, 0.002, 2.6)


def pluck(f, dur, vel=1.0, brightness=1.0):
    t = seconds(max(dur, 0.5) + 1.0)
    out = np.zeros_like(t)
    for n in range(1, 13):
        if f * n > RATE / 2.2:
            break
        out += np.sin(2 * np.pi * f * n * t) * np.exp(-t * (1.8 + n * 1.3 / brightness)) / n ** 1.1
    return vel * 0.7 * out * np.minimum(t / 0.003, 1.0)


def koto(f, dur, vel=1.0):
    t = seconds(max(dur, 0.6) + 1.2)
    bend = 1.0 + 0.012 * np.exp(-t * 25.0)
    phase = 2 * np.pi * f * np.cumsum(bend) / RATE
    out = np.zeros_like(t)
    for n in range(1, 10):
        out += np.sin(n * phase) * np.exp(-t * (1.4 + n * 1.1)) / n ** 0.9
    return vel * 0.6 * out * np.minimum(t / 0.002, 1.0)


def epiano(f, dur, vel=1.0):
    t = seconds(dur + 0.8)
    index = 1.4 * np.exp(-t * 4.0) * vel
    tone = np.sin(2 * np.pi * f * t + index * np.sin(2 * np.pi * f * t))
    return vel * 0.8 * tone * envelope(t, 0.003, 1.6, hold=dur, release=0.6)


def flute(f, dur, vel=1.0):
    t = seconds(dur + 0.25)
    vibrato = 1.0 + 0.006 * np.sin(2 * np.pi * 5.2 * t) * np.minimum(t / 0.4, 1.0)
    phase = 2 * np.pi * f * np.cumsum(vibrato) / RATE
    tone = np.sin(phase) + 0.18 * np.sin(2 * phase) + 0.06 * np.sin(3 * phase)
    breath = lowpass_fft(np.random.default_rng(int(f)).normal(0, 0.06, t.size), 3000.0, highpass=700.0)
    env = np.minimum(t / 0.06, 1.0) * np.clip(1.0 - (t - dur) / 0.2, 0.0, 1.0)
    return vel * 0.6 * (tone + breath) * env


def pad(f, dur, vel=1.0):
    t = seconds(dur + 1.0)
    out = np.zeros_like(t)
    for detune in (-0.004, 0.0, 0.005):
        for n in range(1, 7):
            out += np.sin(2 * np.pi * f * (1 + detune) * n * t + n) / n ** 1.6
    env = np.minimum(t / 0.5, 1.0) * np.clip(1.0 - (t - dur) / 1.0, 0.0, 1.0)
    return vel * 0.18 * out * env


def bass(f, dur, vel=1.0):
    t = seconds(dur + 0.2)
    tone = np.sin(2 * np.pi * f * t) + 0.3 * np.sin(4 * np.pi * f * t)
    return vel * 0.7 * tone * envelope(t, 0.004, 2.5, hold=dur, release=0.12)


def kick(vel=1.0):
    t = seconds(0.3)
    freq = 50 + 90 * np.exp(-t * 30)
    return vel * np.sin(2 * np.pi * np.cumsum(freq) / RATE) * np.exp(-t * 14)


def shaker(vel=1.0, seed=0):
    t = seconds(0.08)
    noise = lowpass_fft(np.random.default_rng(seed).normal(0, 1, t.size), 8000.0, highpass=3000.0)
    return vel * 0.5 * noise * np.minimum(t / 0.01, 1.0) * np.exp(-t * 45)


# --- loops ---

class Loop:
    """A buffer of exact loop length into which notes are mixed by beat."""

    def __init__(self, bpm, beats):
        self.beat = 60.0 / bpm
        self.length = int(round(beats * self.beat * RATE))
        self.dry = np.zeros(self.length)
        self.wet = np.zeros(self.length)

    def add(self, samples, at_beat, gain=1.0, reverb=0.3):
        start = int(round(at_beat * self.beat * RATE)) % self.length
        wrap_add(self.dry, start, gain * samples)
        if reverb:
            wrap_add(self.wet, start, gain * reverb * samples)

    def play(self, instrument, notes, gain=1.0, reverb=0.3):
        """notes: iterable of (beat, length in beats, note name or midi, velocity)."""
        for at, length, pitch, vel in notes:
            midi = note_number(pitch) if isinstance(pitch, str) else pitch
            self.add(instrument(hz(midi), length * self.beat, vel), at, gain, reverb)

    def mix(self, reverb_seconds=1.6):
        return self.dry + circular_reverb(self.wet, reverb_seconds)


def wrap_add(buffer, start, samples):
    """Adds samples into buffer from start on, continuing at its beginning past its end."""
    done = 0
    while done < samples.size:
        at = (start + done) % buffer.size
        count = min(buffer.size - at, samples.size - done)
        buffer[at:at + count] += samples[done:done + count]
        done += count


def circular_reverb(signal, length_s, seed=7):
    """Convolution with a decaying noise tail, wrapped around the loop."""
    n = signal.size
    t = seconds(min(length_s, n / RATE))
    rng = np.random.default_rng(seed)
    tail = rng.normal(0, 1, t.size) * np.exp(-t * 6.9 / length_s)
    tail = lowpass_fft(tail, 5000.0)
    tail /= np.sqrt(np.sum(tail ** 2))
    impulse = np.zeros(n)
    impulse[: tail.size] = tail
    return np.fft.irfft(np.fft.rfft(signal) * np.fft.rfft(impulse), n)


def lowpass_fft(signal, cutoff, highpass=0.0):
    """Brick-wall-free band limit in the frequency domain (circular, so loops stay seamless)."""
    spectrum = np.fft.rfft(signal)
    freqs = np.fft.rfftfreq(signal.size, 1.0 / RATE)
    gain = 1.0 / (1.0 + (freqs / cutoff) ** 4)
    if highpass:
        gain *= 1.0 - 1.0 / (1.0 + (freqs / highpass) ** 4)
    return np.fft.irfft(spectrum * gain, signal.size)


def rain(length_samples, seed=3):
    """Steady soft rain: band-limited noise with circular filtering and random drops."""
    rng = np.random.default_rng(seed)
    hiss = lowpass_fft(rng.normal(0, 1, length_samples), 3500.0, highpass=400.0)
    hiss /= np.max(np.abs(hiss))
    drops = np.zeros(length_samples)
    t = seconds(0.03)
    for start in rng.integers(0, length_samples, size=length_samples // 1500):
        f = rng.uniform(1800, 4200)
        drop = np.sin(2 * np.pi * f * t * (1 - 2 * t)) * np.exp(-t * 160) * rng.uniform(0.1, 0.5)
        wrap_add(drops, int(start), drop)
    return 0.25 * hiss + 0.35 * drops


# --- levels and files ---

def master(signal, rms_dbfs, ceiling=0.95):
    """Scales to the given loudness (RMS in dBFS) and soft-limits peaks under the ceiling."""
    signal = signal - np.mean(signal)
    rms = np.sqrt(np.mean(signal ** 2))
    signal = signal * (10 ** (rms_dbfs / 20.0) / rms)
    return ceiling * np.tanh(signal / ceiling)


def fade_edges(signal, fade_in=0.002, fade_out=0.01):
    n_in, n_out = int(fade_in * RATE), int(fade_out * RATE)
    signal = signal.copy()
    signal[:n_in] *= np.linspace(0, 1, n_in)
    signal[-n_out:] *= np.linspace(1, 0, n_out)
    return signal


def write_wav(path, signal):
    pcm = np.clip(np.round(signal * 32767), -32768, 32767).astype("<i2")
    with wave.open(str(path), "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(pcm.tobytes())
