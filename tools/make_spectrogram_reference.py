#!/usr/bin/python3
"""Writes tests/data/spectrogram_reference.txt: the columns of the
short-time transform that scipy.signal.spectrogram gives for a table of
windows, frame sizes, overlaps and scalings, used as expected values by
tests/dsp/test_spectrogram.cpp. Run from the repository root after changing
the table:

    /usr/bin/python3 tools/make_spectrogram_reference.py

The signal, the same in every case, mixes a tone off the bin grid, a
pseudo-random sequence and a DC offset, rounded to float32 as the program
holds recordings:

  x[n] = float32(0.6 sin(2 pi 1000.5 n / fs) + 0.3 ((n * 7919) % 2001 - 1000) / 1000 + 0.05)

  noverlap = floor(size * overlap / 100 + 0.5)
  f, t, S = spectrogram(x, fs, window, size, noverlap, detrend=False,
                        scaling='density', mode='psd')       (psd)
            spectrogram(..., scaling='spectrum', mode='magnitude')  (magnitude)
  dB = 10 log10(S) (psd) or 20 log10(S) (magnitude)

Lines: case, settings (window beta size overlap scaling fs length),
columns (the number of columns scipy gives), then per checked column
"column index time_s" and "db" with every BIN_STEP-th bin, end.
"""
import math
import pathlib

import numpy as np
from scipy import signal

CASES = [
    # name, window, beta, size, overlap %, scaling, fs, length
    ("hann_2048_75_psd", "hann", 0.0, 2048, 75.0, "psd", 44100, 20000),
    ("hamming_512_50_psd", "hamming", 0.0, 512, 50.0, "psd", 8000, 12000),
    ("blackman_1024_90_magnitude", "blackman", 0.0, 1024, 90.0, "magnitude", 44100, 9000),
    ("kaiser_256_0_psd", "kaiser", 8.6, 256, 0.0, "psd", 48000, 6000),
    ("kaiser14_4096_60_magnitude", "kaiser", 14.0, 4096, 60.0, "magnitude", 48000, 30000),
    ("rectangular_64_33_psd", "rectangular", 0.0, 64, 33.0, "psd", 16000, 2000),
    ("hann_odd_1001_40_magnitude", "hann", 0.0, 1001, 40.0, "magnitude", 22050, 8000),
    ("hann_32768_10_psd", "hann", 0.0, 32768, 10.0, "psd", 44100, 70000),
]
CHECKED_COLUMNS = 4
BIN_STEP_TARGET = 64   # about this many bins per checked column


def test_signal(fs, length):
    n = np.arange(length, dtype=np.float64)
    x = (0.6 * np.sin(2.0 * math.pi * 1000.5 * n / fs)
         + 0.3 * (((np.arange(length) * 7919) % 2001) - 1000) / 1000.0 + 0.05)
    return x.astype(np.float32).astype(np.float64)


def scipy_window(name, beta):
    if name == "kaiser":
        return ("kaiser", beta)
    if name == "rectangular":
        return "boxcar"
    return name


def main():
    lines = []
    for name, window, beta, size, overlap, scaling, fs, length in CASES:
        x = test_signal(fs, length)
        noverlap = int(math.floor(size * overlap / 100.0 + 0.5))
        if scaling == "psd":
            f, t, s = signal.spectrogram(x, fs, scipy_window(window, beta), size, noverlap,
                                         detrend=False, scaling="density", mode="psd")
            db = 10.0 * np.log10(np.maximum(s, 1e-20))
        else:
            f, t, s = signal.spectrogram(x, fs, scipy_window(window, beta), size, noverlap,
                                         detrend=False, scaling="spectrum", mode="magnitude")
            db = 20.0 * np.log10(s + 1e-10)
        columns = len(t)
        bins = len(f)
        step = max(1, bins // BIN_STEP_TARGET)
        lines.append(f"case {name}")
        lines.append(f"settings {window} {beta!r} {size} {overlap!r} {scaling} {fs} {length}")
        lines.append(f"columns {columns} bins {bins} step {step}")
        picks = sorted(set(int(round(i * (columns - 1) / (CHECKED_COLUMNS - 1)))
                           for i in range(CHECKED_COLUMNS)))
        for c in picks:
            lines.append(f"column {c} {t[c]!r}")
            lines.append("db " + " ".join(f"{v:.6f}" for v in db[::step, c]))
        lines.append("end")
    out = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data" / "spectrogram_reference.txt"
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
