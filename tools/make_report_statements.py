#!/usr/bin/python3
"""Write tests/data/report_statements_reference.txt: what the analysis report
states about each filter of a table of textbook filters, computed
independently of the program with numpy/scipy and closed forms.

One row per filter; each column is one statement, as a number or a word
('-' where the statement does not exist for that filter). Definitions:

  type        from the asymptotes of |H|: flat at DC and falling above is
              low_pass, rising at DC and flat above high_pass, rising then
              falling band_pass; flat at both ends: all_pass when |H| is the
              same everywhere (0.01 dB), low_pass / high_pass when the far
              end lies more than 3 dB below the other, band_stop when a dip
              goes 3 dB below both ends; constant_gain for H = k; custom else
  order       degree of the denominator
  corners     -3 dB (half power, 1/sqrt 2) from the passband gain (DC gain, high-frequency gain,
              peak; a band-stop: DC gain below, high-frequency gain above),
              by brentq on |H| itself, ';'-separated
  peak_*      largest gain above the passband gain (low-, high-pass,
              band-stop) or the top of a band-pass, by bounded minimisation
  q           band-pass sqrt(fc1 fc2) / (fc2 - fc1); band-stop notch / (fc2 - fc1)
  notch_*     band-stop: an exact jw-axis zero (-inf) or the deepest dip
  ripple      largest minus smallest gain over the passband's local extremes
              and its flat end(s); flatness from it (<0.1, <1, <3 dB)
  shape       width at 40 dB below the passband gain over the width at 3 dB
  gd_dc, gd_max  group delay (closed form from the roots) at DC and its maximum
  gd_var      (max - min) / max x 100 over the passband below fs/2;
              linearity from it (<5, <25 %)
  settling    settles, oscillates (simple jw-axis poles), ramps (one pole at
              s = 0), grows (right half-plane or repeated axis poles)
  zeta, damping  b / (2 sqrt(ac)) of a s^2 + b s + c
  steady, initial, overshoot, undershoot, rise  as MATLAB's stepinfo defines
              them for a system (yinit = 0): scipy.signal.step, each
              instant refined on the exact response

Run: /usr/bin/python3 tools/make_report_statements.py  (from the repository root)
"""
import math

import numpy as np
from scipy import optimize, signal

TWO_PI = 2.0 * math.pi
W0 = TWO_PI * 1000.0


def lp2(zeta):
    return [W0 * W0], [1.0, 2.0 * zeta * W0, W0 * W0]


def hp2(zeta):
    return [1.0, 0.0, 0.0], [1.0, 2.0 * zeta * W0, W0 * W0]


def bp(q, w=W0):
    return [w / q, 0.0], [1.0, w / q, w * w]


def notch(q, w=W0):
    return [1.0, 0.0, w * w], [1.0, w / q, w * w]


def design(kind, n, *args):
    b, a = getattr(signal, kind)(n, *args, analog=True)
    return list(b), list(a)


FILTERS = [
    ("lowpass1_unit", [1.0], [1.0, 1.0]),
    ("lowpass1_1k", [W0], [1.0, W0]),
    ("highpass1_1k", [1.0, 0.0], [1.0, W0]),
    ("lowpass2_z0.05", *lp2(0.05)),
    ("lowpass2_z0.2", *lp2(0.2)),
    ("lowpass2_z0.5", *lp2(0.5)),
    ("lowpass2_butterworth", *lp2(math.sqrt(0.5))),
    ("lowpass2_z1_critical", *lp2(1.0)),
    ("lowpass2_z2_overdamped", *lp2(2.0)),
    ("highpass2_z0.1", *hp2(0.1)),
    ("highpass2_butterworth", *hp2(math.sqrt(0.5))),
    ("highpass2_z1_critical", *hp2(1.0)),
    ("bandpass_q0.5", *bp(0.5)),
    ("bandpass_q2", *bp(2.0)),
    ("bandpass_q10", *bp(10.0)),
    ("bandpass_q50", *bp(50.0)),
    ("notch_q1", *notch(1.0)),
    ("notch_q10", *notch(10.0)),
    ("notch_q30", *notch(30.0)),
    ("notch_50hz_q10", *notch(10.0, TWO_PI * 50.0)),
    ("butterworth4", *design("butter", 4, W0)),
    ("butterworth8", *design("butter", 8, W0)),
    ("chebyshev1_4", *design("cheby1", 4, 1.0, W0)),
    ("chebyshev1_8", *design("cheby1", 8, 1.0, W0)),
    ("chebyshev2_4", *design("cheby2", 4, 40.0, W0)),
    ("chebyshev2_8", *design("cheby2", 8, 40.0, W0)),
    ("elliptic4", *design("ellip", 4, 1.0, 40.0, W0)),
    ("elliptic8", *design("ellip", 8, 1.0, 40.0, W0)),
    ("bessel4", *design("bessel", 4, W0)),
    ("bessel8", *design("bessel", 8, W0)),
    ("butterworth4_highpass", *(lambda b, a: (list(b), list(a)))(*signal.butter(4, W0, "highpass", analog=True))),
    ("allpass1", [1.0, -W0], [1.0, W0]),
    ("allpass2", [1.0, -W0 / 2.0, W0 * W0], [1.0, W0 / 2.0, W0 * W0]),
    ("lead", [10.0, 10.0 * TWO_PI * 100.0], [1.0, TWO_PI * 1000.0]),
    ("lag", [0.1, 0.1 * TWO_PI * 1000.0], [1.0, TWO_PI * 100.0]),
    ("rhp_zero", [-1.0, 2.0], [1.0, 3.0, 2.0]),
    ("biproper", [1.0, 3.0], [2.0, 2.0]),
    ("marginal_pair", [1.0], [1.0, 0.0, 1.0]),
    ("integrator", [1.0], [1.0, 0.0]),
    ("double_integrator", [1.0], [1.0, 0.0, 0.0]),
    ("unstable1", [1.0], [1.0, -1.0]),
    ("unstable2", [1.0], [1.0, -0.2, 1.0]),
    ("constant_gain", [1.0], [1.0]),
    ("preset_allpass", [1.0], [1.0]),
    ("preset_bandstop", [1.0, 0.0, 1.0], [1.0, 0.1, 1.0]),
    ("preset_bandpass", [1.0, 0.0], [1.0, 0.1, 1.0]),
    ("undamped_resonator", [1.0, 0.0], [1.0, 0.0, W0 * W0]),
]
RATE = 44100
# The -3 dB of a corner is the half-power point, 1/sqrt(2): 3.0103 dB.
HALF = 10.0 * math.log10(2.0)

COLUMNS = ["name", "num", "den", "rate", "type", "order", "corners", "peak_f", "peak_db", "q",
           "notch_f", "notch_db", "ripple", "flatness", "shape", "gd_dc", "gd_max", "gd_var",
           "linearity", "settling", "zeta", "damping", "steady", "initial", "overshoot",
           "undershoot", "rise"]


def trim(c):
    c = [float(v) for v in c]
    while c and c[0] == 0.0:
        c = c[1:]
    return c


def trailing(c):
    k = 0
    while k < len(c) and c[len(c) - 1 - k] == 0.0:
        k += 1
    return k


def roots(c):
    c = trim(c)
    return np.roots(c) if len(c) > 1 else np.array([])


def gain_db(num, den, f):
    w = TWO_PI * np.atleast_1d(np.asarray(f, dtype=float))
    _, h = signal.freqs(num, den, worN=w)
    with np.errstate(divide="ignore"):
        out = 20.0 * np.log10(np.abs(h))
    return out if np.ndim(f) else float(out[0])


def on_axis(r):
    return abs(r.real) <= 1e-8 * abs(r)


def delay(zs, ps, f):
    w = TWO_PI * np.asarray(f, dtype=float)
    t = np.zeros_like(w)
    for z in zs:
        if z != 0 and not on_axis(z):
            t += z.real / ((w - z.imag) ** 2 + z.real ** 2)
    for p in ps:
        if p != 0 and not on_axis(p):
            t -= p.real / ((w - p.imag) ** 2 + p.real ** 2)
    return t


def dense_grid(rs):
    feat = [abs(r) / TWO_PI for r in rs if r != 0]
    if not feat:
        return np.array([])
    return np.logspace(math.log10(min(feat)) - 3.0, math.log10(max(feat)) + 3.0, 400000)


def extremes(num, den, grid, axis):
    """Local peaks and dips of the gain on a dense grid, each refined by
    bounded minimisation between its neighbours."""
    g = gain_db(num, den, grid)
    out = []
    left, mid, right = g[:-2], g[1:-1], g[2:]
    finite = np.isfinite(left) & np.isfinite(mid) & np.isfinite(right)
    step = 1e-9
    peaks = finite & (mid >= left) & (mid >= right) & ((mid - left) + (mid - right) > step)
    dips = finite & (mid <= left) & (mid <= right) & ((left - mid) + (right - mid) > step)
    last = -2
    for i in (np.nonzero(peaks | dips)[0] + 1):
        if i == last + 1:  # two equal samples at the top: one extreme
            continue
        last = i
        peak = bool(peaks[i - 1])
        a, b = grid[i - 1], grid[min(i + 2, len(grid) - 1)]
        if any(a < f < b for f in axis):
            continue
        sign = -1.0 if peak else 1.0
        r = optimize.minimize_scalar(lambda x: sign * gain_db(num, den, math.exp(x)),
                                     bounds=(math.log(a), math.log(b)), method="bounded",
                                     options={"xatol": 1e-12})
        out.append((math.exp(r.x), gain_db(num, den, math.exp(r.x)), peak))
    return out


def crossings(num, den, grid, level):
    g = gain_db(num, den, grid) - level
    out = []
    change = np.isfinite(g[:-1]) & np.isfinite(g[1:]) & ((g[:-1] > 0) != (g[1:] > 0)) & (g[1:] != 0)
    for i in (np.nonzero(change)[0] + 1):
        if True:
            out.append(optimize.brentq(lambda f: gain_db(num, den, f) - level, grid[i - 1], grid[i],
                                       xtol=1e-13 * grid[i], rtol=1e-14))
    return out


def frequency_statements(num, den, rate, row):
    n, d = trim(num), trim(den)
    row["order"] = len(d) - 1
    if not n:
        row["type"] = "zero"
        return
    zs, ps = roots(n), roots(d)
    z0, p0 = trailing(n), trailing(d)
    low, high = 20 * (z0 - p0), 20 * (len(n) - len(d))
    g0 = 20 * math.log10(abs(n[len(n) - 1 - z0] / d[len(d) - 1 - p0])) if z0 == p0 else None
    ginf = 20 * math.log10(abs(n[0] / d[0])) if len(n) == len(d) else None
    axis_z = sorted(z.imag / TWO_PI for z in zs if z != 0 and on_axis(z) and z.imag > 0)
    axis_p = sorted(p.imag / TWO_PI for p in ps if p != 0 and on_axis(p) and p.imag > 0)
    grid = dense_grid(list(zs) + list(ps))
    ext = extremes(n, d, grid, axis_z + axis_p) if len(grid) else []
    if len(n) == 1 and len(d) == 1:
        kind = "constant_gain"
    elif low == 0 and high == 0:
        flat = (abs(g0 - ginf) <= 0.01 and not axis_z and not axis_p
                and all(abs(e[1] - g0) <= 0.01 for e in ext))
        lowest = -math.inf if axis_z else min([g0, ginf] + [e[1] for e in ext])
        if flat:
            kind = "all_pass"
        elif ginf < g0 - 3:
            kind = "low_pass"
        elif g0 < ginf - 3:
            kind = "high_pass"
        elif lowest < min(g0, ginf) - 3:
            kind = "band_stop"
        else:
            kind = "custom"
    elif low == 0 and high < 0:
        kind = "low_pass"
    elif low > 0 and high == 0:
        kind = "high_pass"
    elif low > 0 and high < 0:
        kind = "band_pass"
    else:
        kind = "custom"
    row["type"] = kind
    nyq = rate / 2.0

    def peak_above(ref, keep):
        """The highest peak; among equal ones (equiripple, within 1e-6 dB)
        the lowest in frequency."""
        cands = [e for e in ext if e[2] and e[1] > ref and keep(e[0])]
        cands += [(f, math.inf, True) for f in axis_p if keep(f)]
        if not cands:
            return None
        top = max(e[1] for e in cands)
        return min((e for e in cands if e[1] >= top - 1e-6), key=lambda e: e[0])

    def ripple(levels, inside):
        vals = list(levels) + [e[1] for e in ext if inside(e[0])]
        return max(vals) - min(vals) if vals else None

    passband = []
    rip = None
    if kind == "low_pass":
        c = crossings(n, d, grid, g0 - HALF)
        if c and not axis_p:
            fc = c[-1]
            row["corners"] = [fc]
            pk = peak_above(g0, lambda f: f < fc)
            if pk:
                row["peak_f"], row["peak_db"] = pk[0], pk[1]
            rip = ripple([g0], lambda f: f < fc)
            c40 = [f for f in crossings(n, d, grid, g0 - 40) if f > fc]
            if c40:
                row["shape"] = c40[0] / fc
            passband = [(0.0, min(fc, nyq))]
    elif kind == "high_pass":
        c = crossings(n, d, grid, ginf - HALF)
        if c and not axis_p:
            fc = c[0]
            row["corners"] = [fc]
            pk = peak_above(ginf, lambda f: f > fc)
            if pk:
                row["peak_f"], row["peak_db"] = pk[0], pk[1]
            rip = ripple([ginf], lambda f: f > fc)
            c40 = [f for f in crossings(n, d, grid, ginf - 40) if f < fc]
            if c40:
                row["shape"] = fc / c40[-1]
            if fc < nyq:
                passband = [(fc, nyq)]
    elif kind == "band_pass":
        pk = peak_above(-math.inf, lambda f: True)
        if pk:
            row["peak_f"], row["peak_db"] = pk[0], pk[1]
        if pk and math.isfinite(pk[1]):
            c = crossings(n, d, grid, pk[1] - HALF)
            fc1, fc2 = c[0], c[-1]
            row["corners"] = [fc1, fc2]
            row["q"] = math.sqrt(fc1 * fc2) / (fc2 - fc1)
            rip = ripple([], lambda f: fc1 < f < fc2)
            c40 = crossings(n, d, grid, pk[1] - 40)
            if len(c40) >= 2 and c40[0] < fc1 and c40[-1] > fc2:
                row["shape"] = (c40[-1] - c40[0]) / (fc2 - fc1)
            if fc1 < nyq:
                passband = [(fc1, min(fc2, nyq))]
    elif kind == "band_stop":
        fc1 = crossings(n, d, grid, g0 - HALF)[0]
        fc2 = crossings(n, d, grid, ginf - HALF)[-1]
        row["corners"] = [fc1, fc2]
        if axis_z:
            mid = math.sqrt(fc1 * fc2)
            f = min(axis_z, key=lambda x: abs(math.log(x / mid)))
            row["notch_f"], row["notch_db"] = f, -math.inf
        else:
            dips = [e for e in ext if not e[2]]
            e = min(dips, key=lambda e: e[1])
            row["notch_f"], row["notch_db"] = e[0], e[1]
        row["q"] = row["notch_f"] / (fc2 - fc1)
        pk = peak_above(-math.inf, lambda f: False)
        pk = [e for e in ext if e[2] and ((e[0] < fc1 and e[1] > g0) or (e[0] > fc2 and e[1] > ginf))]
        if pk:
            top = max(e[1] for e in pk)
            best = min((e for e in pk if e[1] >= top - 1e-6), key=lambda e: e[0])
            row["peak_f"], row["peak_db"] = best[0], best[1]
        rip = ripple([g0, ginf], lambda f: f < fc1 or f > fc2)
        passband = [(0.0, min(fc1, nyq))] + ([(fc2, nyq)] if fc2 < nyq else [])
    elif kind == "all_pass":
        rip = ripple([g0], lambda f: True)
        passband = [(0.0, nyq)]
    elif kind == "constant_gain":
        rip = 0.0
    if rip is not None and math.isfinite(rip):
        row["ripple"] = rip
        row["flatness"] = ("excellent" if rip < 0.1 else "good" if rip < 1 else
                           "acceptable" if rip < 3 else "poor")

    row["gd_dc"] = float(delay(zs, ps, [0.0])[0])
    if len(grid):
        t = delay(zs, ps, grid)
        i = int(np.argmax(t))
        a, b = grid[max(i - 1, 0)], grid[min(i + 1, len(grid) - 1)]
        r = optimize.minimize_scalar(lambda x: -delay(zs, ps, [math.exp(x)])[0],
                                     bounds=(math.log(a), math.log(b)), method="bounded",
                                     options={"xatol": 1e-12})
        # The delay of a rational H tends to 0 at high frequencies: that limit
        # is the maximum when the delay is negative everywhere.
        row["gd_max"] = max(-r.fun, float(delay(zs, ps, [0.0])[0]), 0.0)
    else:
        row["gd_max"] = 0.0
    if kind == "constant_gain":
        row["gd_var"], row["linearity"] = 0.0, "excellent"
    elif passband:
        vals = []
        for a, b in passband:
            if b <= a:
                continue
            f = np.concatenate([[a], np.logspace(math.log10(a if a > 0 else b * 1e-6), math.log10(b), 200000)])
            vals.append(delay(zs, ps, f))
        v = np.concatenate(vals)
        if v.min() > 0:
            row["gd_var"] = (v.max() - v.min()) / v.max() * 100.0
            row["linearity"] = ("excellent" if row["gd_var"] < 5 else "good" if row["gd_var"] < 25
                                else "poor")


def settling(num, den):
    n, d = trim(num), trim(den)
    ps = roots(d)
    if not n or not len(ps):
        return "settles"
    if any(p.real > 1e-10 for p in ps):
        return "grows"
    k = max(0, trailing(d) - trailing(n))
    pairs = sorted(p.imag for p in ps if abs(p) > 1e-10 and abs(p.real) <= 1e-10 and p.imag > 0)
    repeated = any(pairs[i] - pairs[i - 1] <= 1e-6 * pairs[i] for i in range(1, len(pairs)))
    if k >= 2 or repeated:
        return "grows"
    if k == 1:
        return "ramps"
    return "oscillates" if pairs else "settles"


def second_order(den, row):
    d = trim(den)
    if len(d) != 3 or not d[2] / d[0] > 0:
        return
    a, b, c = d
    zeta = b / a / (2.0 * math.sqrt(c / a)) + 0.0
    row["zeta"] = zeta
    row["damping"] = ("unstable" if zeta < 0 else "undamped" if zeta == 0 else
                      "critically_damped" if abs(zeta - 1) <= 1e-9 else
                      "underdamped" if zeta < 1 else "overdamped")


def step_statements(num, den, row):
    n, d = trim(num), trim(den)
    if not n or len(n) > len(d) or len(d) == 1 or row["settling"] != "settles":
        return
    ss = n[-1] / d[-1]
    row["steady"] = ss
    row["initial"] = n[0] / d[0] if len(n) == len(d) else 0.0
    if abs(ss) < 1e-12:
        return
    ps = roots(d)
    slow = min(abs(p.real) for p in ps)
    fast = max(abs(p) for p in ps)
    t = np.linspace(0.0, 9.0 / slow, int(min(max(9.0 / slow * fast * 10, 2000), 400000)))
    _, y = signal.step((n, d), T=t)
    sign = -1.0 if ss < 0 else 1.0
    z, target = sign * y, sign * ss

    def exact(x):
        return sign * signal.lsim((n, d), U=[1.0, 1.0], T=[0.0, x])[1][-1] if x > 0 else sign * row["initial"]

    def rise(level):
        i = int(np.nonzero(z >= level)[0][0])
        if i == 0:
            return 0.0
        return optimize.brentq(lambda x: exact(x) - level, t[i - 1], t[i], xtol=1e-14 * t[i])

    row["rise"] = rise(0.9 * target) - rise(0.1 * target)
    i = int(np.argmax(z))
    peak = z[i]
    if 0 < i < len(t) - 1:
        r = optimize.minimize_scalar(lambda x: -exact(x), bounds=(t[i - 1], t[i + 1]), method="bounded",
                                     options={"xatol": 1e-13 * t[i + 1]})
        peak = max(peak, -r.fun)
    row["overshoot"] = (peak - target) / target * 100.0 if peak > target else 0.0
    j = int(np.argmin(z))
    low = z[j]
    if 0 < j < len(t) - 1:
        r = optimize.minimize_scalar(exact, bounds=(t[j - 1], t[j + 1]), method="bounded",
                                     options={"xatol": 1e-13 * t[j + 1]})
        low = min(low, r.fun)
    row["undershoot"] = -low / target * 100.0 if low < 0 else 0.0


def text(v):
    if v is None:
        return "-"
    if isinstance(v, list):
        return ";".join(repr(float(x)) for x in v) if v else "-"
    if isinstance(v, str):
        return v
    if isinstance(v, (int, np.integer)) and not isinstance(v, bool):
        return str(v)
    v = float(v)
    return "-inf" if v == -math.inf else "inf" if v == math.inf else repr(v)


def main():
    rows = []
    for name, num, den in FILTERS:
        row = {"name": name, "num": ",".join(repr(float(v)) for v in num),
               "den": ",".join(repr(float(v)) for v in den), "rate": RATE}
        frequency_statements(num, den, RATE, row)
        row["settling"] = settling(num, den)
        second_order(den, row)
        step_statements(num, den, row)
        rows.append(" ".join(text(row.get(c)) for c in COLUMNS))
        print(name, row.get("type"), row.get("corners"), row.get("ripple"), row.get("gd_var"))
    path = "tests/data/report_statements_reference.txt"
    with open(path, "w", encoding="utf-8") as out:
        out.write("# Generated by tools/make_report_statements.py: one filter per row, '-' where the\n"
                  "# statement does not exist. Columns: " + " ".join(COLUMNS) + "\n")
        out.write("\n".join(rows) + "\n")
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
