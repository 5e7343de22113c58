#!/usr/bin/python3
"""Writes tests/data/design_reference.txt: the order and the magnitude
response that scipy.signal gives for a table of pass/stop templates,
used as expected values by tests/dsp/test_filter_design.cpp. Run from the
repository root after changing the table:

    /usr/bin/python3 tools/make_design_reference.py

Each row is one template: family, band, target (analog: H(s) must meet
it; digital: the filter applied at the sample rate), rate, edges in Hz,
ripple and attenuation in dB, the order asked for (0: the minimum) and the
Bessel normalisation. The reference design:

  edges in rad/s: w = 2 pi f (analog), w = 2 fs tan(pi f / fs) (digital)
  order, wn = buttord / cheb1ord / cheb2ord / ellipord(wp, ws, rp, rs,
              analog=True); with a given order N, wn is the natural frequency
              these functions give for N (the same formulas with N in place of
              the estimate; cheb1ord and ellipord's do not depend on it)
  z, p, k = butter / cheby1 / cheby2 / ellip(N, ..., wn, btype, analog=True,
              output='zpk'); bessel(N, wp, btype, analog=True, norm=...) for a
              given order
  digital:  bilinear_zpk(z, p, k, fs)

scipy has no order estimate for Bessel filters; the minimum-order rows use
the program's rule with scipy's besselap: the smallest N whose phase-
normalised prototype, scaled so that it loses exactly the ripple at 1 rad/s
and moved to the band with wn = the pass edges, reaches the attenuation at
the stop edges.

Lines: "row" followed by the fields above and the expected order, then "f"
(frequencies in Hz) and "db" (20 log10 |H|) on 40 frequencies spaced
evenly in log f from a tenth of the lowest edge to ten times the highest
(to 0.999 fs/2 for the digital rows), then "end".
"""
import math
import pathlib
import random

import numpy as np
from scipy import optimize, signal
from scipy.signal import _filter_design as fd

POINTS = 40
FAMILIES = ("butter", "cheby1", "cheby2", "ellip", "bessel")
BANDS = ("lowpass", "highpass", "bandpass", "bandstop")
RATES = (8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000)
NORMS = ("phase", "delay", "mag")


def optimised_pass(kind, passb, stopb, rp, rs):
    passb = passb.copy()
    passb[0] = optimize.fminbound(fd.band_stop_obj, passb[0], stopb[0] - 1e-12,
                                  args=(0, passb, stopb, rp, rs, kind), disp=0)
    passb[1] = optimize.fminbound(fd.band_stop_obj, stopb[1] + 1e-12, passb[1],
                                  args=(1, passb, stopb, rp, rs, kind), disp=0)
    return passb


def butter_natural(band, passb, n, rp):
    w0 = (10 ** (0.1 * rp) - 1.0) ** (-1.0 / (2.0 * n))
    if band == "lowpass":
        return w0 * passb[0]
    if band == "highpass":
        return passb[0] / w0
    if band == "bandstop":
        discr = math.sqrt((passb[1] - passb[0]) ** 2 + 4 * w0 ** 2 * passb[0] * passb[1])
        return np.sort(np.abs([((passb[1] - passb[0]) + discr) / (2 * w0),
                               ((passb[1] - passb[0]) - discr) / (2 * w0)]))
    w = np.array([-w0, w0])
    return np.sort(np.abs(-w * (passb[1] - passb[0]) / 2.0 +
                          np.sqrt(w ** 2 / 4.0 * (passb[1] - passb[0]) ** 2 + passb[0] * passb[1])))


def cheby2_natural(band, passb, n, rp, rs):
    gs, gp = 10 ** (0.1 * rs), 10 ** (0.1 * rp)
    new = 1.0 / math.cosh(1.0 / n * math.acosh(math.sqrt((gs - 1.0) / (gp - 1.0))))
    if band == "lowpass":
        return passb[0] / new
    if band == "highpass":
        return passb[0] * new
    if band == "bandstop":
        a = new / 2.0 * (passb[0] - passb[1]) + math.sqrt(new ** 2 * (passb[1] - passb[0]) ** 2 / 4.0 + passb[1] * passb[0])
    else:
        a = 1.0 / (2.0 * new) * (passb[0] - passb[1]) + math.sqrt((passb[1] - passb[0]) ** 2 / (4.0 * new ** 2) + passb[1] * passb[0])
    return np.array([a, passb[0] * passb[1] / a])


def selectivity(band, passb, stopb):
    if band == "lowpass":
        return stopb[0] / passb[0]
    if band == "highpass":
        return passb[0] / stopb[0]
    if band == "bandpass":
        return min(abs((stopb ** 2 - passb[0] * passb[1]) / (stopb * (passb[0] - passb[1]))))
    return min(abs(stopb * (passb[0] - passb[1]) / (stopb ** 2 - passb[0] * passb[1])))


def to_band(z, p, k, band, wn):
    wn = np.atleast_1d(wn)
    if band == "lowpass":
        return signal.lp2lp_zpk(z, p, k, wn[0])
    if band == "highpass":
        return signal.lp2hp_zpk(z, p, k, wn[0])
    wo, bw = math.sqrt(wn[0] * wn[1]), wn[1] - wn[0]
    if band == "bandpass":
        return signal.lp2bp_zpk(z, p, k, wo, bw)
    return signal.lp2bs_zpk(z, p, k, wo, bw)


def ripple_placed_bessel(n, rp):
    z, p, k = signal.besselap(n, "phase")
    target = 10 ** (-rp / 20.0)
    gain = lambda w: abs(k / np.prod(1j * w - p))
    wr = optimize.brentq(lambda lw: gain(math.exp(lw)) - target, math.log(1e-6), math.log(1e6), xtol=1e-15)
    return signal.lp2lp_zpk(z, p, k, 1.0 / math.exp(wr))


def design(family, band, passb, stopb, rp, rs, order, norm):
    """Analog zpk and order for edges in rad/s."""
    limit = 10 if band in ("bandpass", "bandstop") else 20
    if family == "bessel":
        if order:
            wn = passb if len(passb) > 1 else passb[0]
            return order, signal.bessel(order, wn, band, analog=True, norm=norm, output="zpk")
        nat = selectivity(band, passb, stopb)
        for n in range(1, limit + 1):
            z, p, k = ripple_placed_bessel(n, rp)
            if abs(k * np.prod(1j * nat - z) / np.prod(1j * nat - p)) <= 10 ** (-rs / 20.0):
                return n, to_band(z, p, k, band, passb)
        return None
    wp = passb if len(passb) > 1 else passb[0]
    ws = stopb if len(stopb) > 1 else stopb[0]
    ordfunc = {"butter": signal.buttord, "cheby1": signal.cheb1ord,
               "cheby2": signal.cheb2ord, "ellip": signal.ellipord}[family]
    n_est, wn = ordfunc(wp, ws, rp, rs, analog=True)
    n = order or n_est
    if n > limit:
        return None
    if order and family in ("butter", "cheby2"):
        pb = passb
        if band == "bandstop":
            pb = optimised_pass("butter" if family == "butter" else "cheby", passb, stopb, rp, rs)
        wn = butter_natural(band, pb, n, rp) if family == "butter" else cheby2_natural(band, pb, n, rp, rs)
    if family == "butter":
        return n, signal.butter(n, wn, band, analog=True, output="zpk")
    if family == "cheby1":
        return n, signal.cheby1(n, rp, wn, band, analog=True, output="zpk")
    if family == "cheby2":
        return n, signal.cheby2(n, rs, wn, band, analog=True, output="zpk")
    return n, signal.ellip(n, rp, rs, wn, band, analog=True, output="zpk")


def polynomial_form_holds(z, p, k, passb, stopb):
    """Whether np.poly of the roots answers as the roots do, within 0.01 dB
    at 4096 frequencies from a hundredth of the lowest edge to a hundred
    times the highest, above -120 dB: the program refuses a design whose
    coefficients fail this (the order is too high for coefficient form), so
    the table holds only those that pass with room to spare (0.001 dB)."""
    edges = np.concatenate((passb, stopb))
    w = np.logspace(math.log10(edges.min() / 100.0), math.log10(edges.max() * 100.0), 4096)
    _, h_roots = signal.freqs_zpk(z, p, k, worN=w)
    _, h_poly = signal.freqs(np.real(k * np.poly(z)) if len(z) else np.array([k]), np.real(np.poly(p)), worN=w)
    floor = np.abs(h_roots).max() * 1e-6
    a = np.maximum(np.abs(h_roots), floor)
    b = np.maximum(np.abs(h_poly), floor)
    return bool(np.all(np.abs(20.0 * np.log10(b / a)) < 0.001))


def edges_for(band, rng, top):
    """Pass and stop edges in Hz below `top`, in the order the band needs."""
    if band in ("lowpass", "highpass"):
        a = rng.uniform(0.005, 0.6) * top
        b = a * rng.uniform(1.15, 3.0)
        if b >= top:
            b = 0.5 * (a + top)
        return ([a], [b]) if band == "lowpass" else ([b], [a])
    lo = rng.uniform(0.01, 0.3) * top
    f = sorted([lo, lo * rng.uniform(1.1, 1.6), lo * rng.uniform(2.0, 4.0), lo * rng.uniform(4.5, 8.0)])
    f = [min(v, 0.95 * top) for v in f]
    if not (f[0] < f[1] < f[2] < f[3]):
        f = [top * 0.1, top * 0.2, top * 0.4, top * 0.8]
    if band == "bandpass":
        return [f[1], f[2]], [f[0], f[3]]
    return [f[0], f[3]], [f[1], f[2]]


def make_row(rng, family, band, order):
    """One template with its scipy design, or None when scipy's design
    needs more than the highest order or its polynomial form does not hold."""
    fs = RATES[rng.randrange(len(RATES))]
    digital = rng.random() < 0.6
    rp = rng.choice([0.1, 0.5, 1.0, 2.0, 3.0])
    rs = rng.choice([20.0, 30.0, 40.0, 60.0, 80.0])
    norm = NORMS[rng.randrange(3)]
    pass_hz, stop_hz = edges_for(band, rng, fs / 2.0)
    if digital:
        warp = lambda f: 2.0 * fs * math.tan(math.pi * f / fs)
    else:
        warp = lambda f: 2.0 * math.pi * f
    passb = np.array([warp(f) for f in pass_hz])
    stopb = np.array([warp(f) for f in stop_hz])
    result = design(family, band, passb, stopb, rp, rs, order, norm)
    if result is None:
        return None
    n, (z, p, k) = result
    if not polynomial_form_holds(z, p, k, passb, stopb):
        return None
    edges = pass_hz + stop_hz
    f_lo = min(edges) / 10.0
    f_hi = 0.999 * fs / 2.0 if digital else max(edges) * 10.0
    f = np.logspace(math.log10(f_lo), math.log10(f_hi), POINTS)
    if digital:
        dz, dp, dk = signal.bilinear_zpk(z, p, k, fs)
        _, h = signal.freqz_zpk(dz, dp, dk, worN=f, fs=fs)
    else:
        _, h = signal.freqs_zpk(z, p, k, worN=2.0 * math.pi * f)
    mag = 20.0 * np.log10(np.abs(h) + 1e-300)
    return (family, band, "digital" if digital else "analog", fs, pass_hz, stop_hz, rp, rs, order, norm, n, f, mag)


def main():
    rng = random.Random(28)
    rows = []
    attempts = 0
    while len(rows) < 260 and attempts < 5000:
        attempts += 1
        i = len(rows)
        family = FAMILIES[i % 5]
        band = BANDS[(i // 5) % 4]
        limit = 10 if band in ("bandpass", "bandstop") else 20
        # Every other row asks for an order, cycling through all of them.
        order = 0 if i % 2 == 0 else 1 + (i // 2) % limit
        row = make_row(rng, family, band, order)
        if row is not None:
            rows.append(row)
    # High orders for every family, low- and high-pass: a few tries each for
    # edges whose polynomial form holds.
    for order in range(11, 21):
        for family in FAMILIES:
            for band in ("lowpass", "highpass"):
                for _ in range(20):
                    row = make_row(rng, family, band, order)
                    if row is not None:
                        rows.append(row)
                        break
    out = []
    for (family, band, target, fs, pass_hz, stop_hz, rp, rs, order, norm, n, f, mag) in rows:
        out.append("row %s %s %s %d %s %s %r %r %d %s %d" % (
            family, band, target, fs, ",".join(repr(v) for v in pass_hz), ",".join(repr(v) for v in stop_hz),
            rp, rs, order, norm, n))
        out.append("f " + " ".join(repr(float(v)) for v in f))
        out.append("db " + " ".join(repr(float(v)) for v in mag))
        out.append("end")
    path = pathlib.Path("tests/data/design_reference.txt")
    path.write_text("\n".join(out) + "\n")
    print(f"{len(rows)} rows written to {path}")


if __name__ == "__main__":
    main()
