#!/usr/bin/python3
"""Write tests/data/report_reference.txt: the figures of the analysis report
for a table of filters, computed independently with numpy/scipy.

Each case lists the filter, the sample rate and the test signals, then the
report lines it expects:
  line TEXT     a line of the report; {value:d} stands for a number printed
                with d decimals, compared to its printed precision, and
                {value:t} for a time in seconds printed with its unit
                ("623 µs", "1.25 s"), compared to the precision printed
  absent TEXT   no report line starts with TEXT
  prefix TEXT   some report line starts with TEXT

The statements of section 1 and of the gains are in the table of
tools/make_report_statements.py. Time figures:
scipy.signal.step and scipy.signal.impulse (lsim, exact for a held input) on
the program's documented time grid: span 7/|Re p| of the slowest decaying
pole or 5 periods of an undamped one (7 s without such poles), step at most
1/(10 |p|) for the fastest pole (rounding-safe), 1000 to 100000 samples.

Run: /usr/bin/python3 tools/make_report_reference.py  (from the repository root)
"""
import math
from fractions import Fraction

import numpy as np
from scipy import optimize, signal

TWO_PI = 2.0 * math.pi
b_bw4, a_bw4 = signal.butter(4, TWO_PI * 100.0, analog=True)
b_bw4_1hz, a_bw4_1hz = signal.butter(4, TWO_PI * 1.0, analog=True)
b_hp3, a_hp3 = signal.butter(3, TWO_PI * 10.0, "highpass", analog=True)

# name, num, den, sample rate, signals ("none", "original", "both"), has_noise
CASES = [
    ("lowpass1", [1.0], [1.0, 1.0], 44100, "both", True),
    ("negative_lowpass1", [-1.0], [1.0, 1.0], 44100, "none", False),
    ("highpass1", [1.0, 0.0], [1.0, 1.0], 44100, "none", False),
    ("lowpass1_fast", [TWO_PI * 1000.0], [1.0, TWO_PI * 1000.0], 8000, "both", False),
    ("lowpass2", [1.0], [1.0, 0.2, 1.0], 44100, "none", False),
    ("highpass2", [1.0, 0.0, 0.0], [1.0, math.sqrt(2.0), 1.0], 44100, "none", False),
    ("bandpass2", [0.5, 0.0], [1.0, 0.5, 1.0], 44100, "none", False),
    ("bandstop2", [1.0, 0.0, 4.0], [1.0, 1.0, 4.0], 44100, "none", False),
    ("allpass_preset", [1.0], [1.0], 44100, "both", False),
    ("bandstop_preset", [1.0, 0.0, 1.0], [1.0, 0.1, 1.0], 44100, "both", False),
    ("bandpass_preset", [1.0, 0.0], [1.0, 0.1, 1.0], 44100, "original", False),
    ("butterworth4", list(b_bw4), list(a_bw4), 44100, "none", False),
    ("unstable1", [1.0], [1.0, -1.0], 44100, "none", False),
    ("unstable2", [1.0], [1.0, -0.2, 1.0], 44100, "none", False),
    ("marginal", [1.0], [1.0, 0.0, 1.0], 44100, "none", False),
    ("biproper", [1.0, 3.0], [2.0, 2.0], 44100, "none", False),
    ("improper", [1.0, 2.0, 1.0], [1.0, 1.0], 44100, "none", False),
    # Figures that once read the -200 dB guard floor or divided by a zero
    # steady state.
    ("third_order_lowpass", [1.0], [1.0, 2.0, 2.0, 1.0], 44100, "none", False),
    ("butterworth4_1hz", list(b_bw4_1hz), list(a_bw4_1hz), 44100, "none", False),
    ("butterworth3_highpass", list(b_hp3), list(a_hp3), 44100, "none", False),
    ("critically_damped", [0.01], [1.0, 0.2, 0.01], 44100, "none", False),
    ("undamped", [1.0], [1.0, 0.0, 1.0], 8000, "none", False),
]

SIGNAL_LENGTH = 4410


def signals(rate):
    """The test signals; tests/dsp/test_report.cpp builds the same."""
    n = np.arange(SIGNAL_LENGTH, dtype=np.float64)
    original = (0.5 * np.sin(TWO_PI * 440.0 * n / rate)
                + 0.3 * np.sin(TWO_PI * 3000.0 * n / rate)).astype(np.float32)
    filtered = (0.4 * np.sin(TWO_PI * 440.0 * n / rate + 0.3)).astype(np.float32)
    return original.astype(np.float64), filtered.astype(np.float64)


def trim(c):
    c = list(c)
    while c and c[0] == 0.0:
        c = c[1:]
    return c


def roots(c):
    """numpy's roots, with a root counted as real when |Im| < 1e-9 |r|, and a
    quadratic's pair decided exactly: a double root comes out of numpy
    split by ~1e-8 into a complex pair, whatever the true discriminant."""
    c = trim(c)
    if len(c) < 2:
        return np.array([])
    r = np.roots(c)
    if len(c) == 3 and c[2] != 0.0:
        a, b, k = (Fraction(v) for v in c)
        if b * b - 4 * a * k >= 0:
            r = r.real.astype(complex)
    return np.array([complex(x.real, 0.0) if abs(x.imag) < 1e-9 * abs(x) else x for x in r])


def time_grid(poles):
    span = 0.0
    fastest = 0.0
    for p in poles:
        m = abs(p)
        if m == 0.0:
            continue
        fastest = max(fastest, m)
        scale = 7.0 / abs(p.real) if abs(p.real) > 1e-10 * m else 10.0 * math.pi / abs(p.imag)
        span = max(span, scale)
    if span == 0.0:
        span = 7.0
    count = 1000
    if fastest > 0.0:
        count = int(min(max(math.ceil(span * fastest * 10.0 * (1.0 - 1e-12)) + 1.0, 1000), 100000))
    return np.linspace(0.0, span, count)


def f(value, decimals):
    return "{%r:%d}" % (float(value), decimals)


def tt(seconds):
    return "{%r:t}" % float(seconds)


def crossings(freqs, mag):
    level = np.max(mag) - 3.0
    out = []
    for i in range(1, len(mag)):
        m0, m1 = mag[i - 1], mag[i]
        if (m0 > level and m1 <= level) or (m0 <= level and m1 > level):
            out.append(freqs[i - 1] + (freqs[i] - freqs[i - 1]) * (level - m0) / (m1 - m0))
    return out


def end_slopes(num, den, freqs):
    """d(20 log10 |H|)/d(log10 f) at the two ends of the band, from the roots:
    20 * (sum over zeros - sum over poles) of Re(jw / (jw - r))."""
    def slope(fr):
        jw = 1j * TWO_PI * fr
        return 20.0 * (sum((jw / (jw - z)).real for z in roots(num))
                       - sum((jw / (jw - p)).real for p in roots(den)))
    return slope(freqs[0]), slope(freqs[-1])


def analysis_magnitude(num, den, rate):
    freqs = np.logspace(-2, math.log10(rate / 2.0), 2000)
    _, h = signal.freqs(num, den, worN=TWO_PI * freqs)
    return 20.0 * np.log10(np.abs(h) + 1e-10)


def exact_step(n, d, t):
    """The step response at t, exactly (lsim holds the unit input)."""
    if t == 0.0:
        return n[0] / d[0] if len(n) == len(d) else 0.0
    return signal.lsim((n, d), U=[1.0, 1.0], T=[0.0, t])[1][-1]


def exact_impulse(n, d, t):
    return signal.impulse((n, d), T=[0.0, t])[1][-1] if t > 0.0 else signal.impulse((n, d), T=[0.0, 1.0])[1][0]


def refine_crossing(g, a, b):
    if g(a) == 0.0:
        return a
    return optimize.brentq(g, a, b, xtol=1e-14 * max(b, 1e-300), rtol=1e-15, maxiter=200)


def refine_peak(f, a, b, sampled):
    r = optimize.minimize_scalar(lambda t: -f(t), bounds=(a, b), method="bounded",
                                 options={"xatol": 1e-13 * b})
    return max(sampled, -r.fun)


def stability(poles):
    if all(x.real < -1e-10 for x in poles):
        return "stable"
    if all(x.real <= 1e-10 for x in poles):
        return "marginal"
    return "unstable"


def time_lines(num, den, fig):
    """Step and impulse figures at the continuous-time instants: each
    crossing bracketed on the documented grid and found on the exact
    response with brentq; peaks by bounded minimisation."""
    n, d = trim(num), trim(den)
    if len(n) > len(d):
        return ["prefix Error in time domain analysis: ", "absent Step Response",
                "absent Impulse Response"]
    poles = roots(den)
    t = time_grid(poles)
    if len(d) == 1:
        y_step = np.full(len(t), n[0] / d[0])
        y_imp = np.zeros(len(t))
    else:
        _, y_step = signal.step((n, d), T=t)
        _, y_imp = signal.impulse((n, d), T=t)
    out = []
    kind = stability(poles)
    ss = (n[-1] / d[-1]) if n else 0.0
    # The marginal cases of the table are simple jw-axis pairs: they oscillate.
    fig["settling"] = {"stable": "settles", "marginal": "oscillates", "unstable": "grows"}[kind]
    if kind == "unstable":
        out += ["line   → The response grows without bound (see the stability analysis): no steady state, "
                "rise time, overshoot or settling time",
                "line   → The response grows without bound: no peak amplitude or decay time",
                "absent   → Steady-state value", "absent   → Overshoot", "absent   → Decay time"]
    elif kind == "marginal":
        out += ["line   → The response oscillates forever (poles on the imaginary axis): no steady state, "
                "rise time, overshoot or settling time",
                "line   → The response does not die away: no peak amplitude or decay time",
                "absent   → Steady-state value", "absent   → Overshoot", "absent   → Decay time"]
    if kind != "stable":
        pass
    elif abs(ss) <= 1e-9 * np.max(np.abs(y_step)):
        fig["steady_state"] = ss
        fig["zero_steady_state"] = 1
        out.append(f"line   → Steady-state value: {f(ss, 3)}")
        out.append("line   → Rise time, overshoot and settling time: not defined, "
                   "as the response returns to 0")
        out.append("absent   → Overshoot")
        out.append("absent   → Rise time (10%-90%)")
    else:
        sign = -1.0 if ss < 0 else 1.0
        z, target = sign * y_step, sign * ss

        def rise(level):
            i = np.nonzero(z >= level)[0][0]
            if i == 0:
                return t[0]
            return refine_crossing(lambda x: sign * exact_step(n, d, x) - level, t[i - 1], t[i])

        fig["steady_state"] = ss
        fig["zero_steady_state"] = 0
        fig["rise_time"] = rise(0.9 * target) - rise(0.1 * target)
        direct = n[0] / d[0] if len(n) == len(d) else 0.0
        if rise(0.9 * target) == 0.0 and direct != 0.0:
            # A direct term already past 90 %: the output jumps, it does not rise.
            out.append("line   → Rise time (10%-90%): none: the output jumps past 90% of the steady state at t = 0")
        else:
            out.append(f"line   → Rise time (10%-90%): {tt(fig['rise_time'])}")
        out.append(f"line   → Steady-state value: {f(ss, 3)}")
        i = int(np.argmax(z))
        peak = z[i]
        if 0 < i < len(t) - 1:
            peak = refine_peak(lambda x: sign * exact_step(n, d, x), t[i - 1], t[i + 1], peak)
        fig["overshoot"] = (peak - target) / target * 100.0 if peak > target else 0.0
        if peak > target:
            out.append(f"prefix   → Overshoot: {(peak - target) / target * 100.0:.1f}% (peak ")
        else:
            out.append("line   → Overshoot: 0% (no overshoot)")
        band = 0.02 * abs(ss)
        outside = np.nonzero(~(np.abs(y_step - ss) <= band))[0]
        if len(outside) == 0:
            settle = t[0]
        else:
            j = outside[-1]
            settle = refine_crossing(lambda x: abs(exact_step(n, d, x) - ss) - band, t[j], t[j + 1])
        fig["settling_time"] = settle
        out.append(f"line   → Settling time (2% band): {tt(settle)}")

    i = int(np.argmax(np.abs(y_imp)))
    peak = abs(y_imp[i])
    if kind != "stable":
        pass
    elif 0 < i < len(t) - 1 and len(d) > 1:
        peak = refine_peak(lambda x: abs(exact_impulse(n, d, x)), t[i - 1], t[i + 1], peak)
    # H = k: the impulse response is k delta(t) and nothing else.
    only_impulse = kind == "stable" and len(d) == 1 and n[0] != 0.0
    if only_impulse:
        out.append("line   → Nothing besides the impulse: no peak amplitude or decay time")
    if kind == "stable":
        fig["impulse_peak"] = peak
        if not only_impulse:
            out.append(f"line   → Peak amplitude: {f(peak, 3)}")
    above = np.nonzero(~(np.abs(y_imp) <= 0.05 * peak))[0]
    if kind != "stable":
        pass
    elif len(above) == 0:
        fig["decay_time"] = t[0]
        if not only_impulse:
            out.append(f"line   → Decay time (to 5%): {tt(t[0])}")
    elif above[-1] + 1 < len(t):
        j = above[-1]
        decay = refine_crossing(lambda x: abs(exact_impulse(n, d, x)) - 0.05 * peak, t[j], t[j + 1])
        fig["decay_time"] = decay
        out.append(f"line   → Decay time (to 5%): {tt(decay)}")
    else:
        out.append("absent   → Decay time")

    if len(d) == 3 and d[2] / d[0] > 0:
        wn = math.sqrt(d[2] / d[0])
        zeta = d[1] / d[0] / (2.0 * wn) + 0.0
        fig["damping_ratio"] = zeta
        out.append(f"line   → Natural frequency: ωn = {f(wn, 3)} rad/s ({f(wn / TWO_PI, 3)} Hz)")
        out.append(f"line   → Damping ratio: ζ = {f(zeta, 3)}")
        if zeta < 0:
            out.append("line   → System type: Unstable (ζ < 0: the response grows)")
            out.append("absent   → Damped frequency")
        elif zeta == 0:
            out.append("line   → System type: Undamped (ζ = 0: oscillates forever at ωn)")
            out.append(f"line   → Damped frequency: ωd = {f(wn, 3)} rad/s")
        elif abs(zeta - 1.0) <= 1e-9:
            out.append("prefix   → System type: Critically damped")
            out.append("absent   → Damped frequency")
        elif zeta > 1:
            out.append("prefix   → System type: Overdamped")
            out.append("absent   → Damped frequency")
        else:
            out.append("line   → System type: Underdamped (oscillatory)")
            out.append(f"line   → Damped frequency: ωd = {f(wn * math.sqrt(1 - zeta * zeta), 3)} rad/s")
    else:
        out.append("absent Second-Order System Analysis:")
    return out


def performance_lines(which, rate, noise):
    out = []
    if which == "none":
        out.append("absent Signal Processing Performance:")
    else:
        out.append("line Signal Processing Performance:")
    if which == "both":
        original, filtered = signals(rate)
        ratio = np.sum(filtered ** 2) / np.sum(original ** 2)
        out.append(f"line   → Energy preservation: {f(ratio, 3)} ({f(10 * math.log10(ratio + 1e-10), 1)} dB; "
                   "the result as played, scaled to a peak of 0.95, over the working signal)")
        r = np.corrcoef(original, filtered)[0, 1]
        out.append(f"line   → Signal correlation: {f(r, 3)} (Pearson, sample by sample; 1.0 = the same waveform, "
                   "whatever its level)")
    else:
        out.append("absent   → Energy preservation")
    if noise:
        out.append("line   → Noise: added to the working signal before filtering (the spectrum plot shows what "
                   "the filter did to it)")
    else:
        out.append("absent   → Noise:")
    return out


def stability_lines(den):
    p = roots(den)
    if len(p) == 0:
        return ["line ✅ NO POLES (constant gain) - Always stable"]
    if all(x.real < -1e-10 for x in p):
        return ["line ✅ SYSTEM IS STABLE"]
    if all(x.real <= 1e-10 for x in p):
        return ["line ⚠️  MARGINALLY STABLE"]
    return ["line ❌ SYSTEM IS UNSTABLE"]


FIGURE_COLUMNS = ["name", "num", "den", "rate", "settling", "zero_steady_state",
                  "steady_state", "rise_time", "overshoot", "settling_time", "impulse_peak",
                  "decay_time", "damping_ratio"]


def figures_row(name, num, den, rate, fig):
    """The figures as numbers: coefficient lists joined by commas, the type
    with blanks as underscores."""
    values = {"name": name, "num": ",".join(repr(float(v)) for v in num),
              "den": ",".join(repr(float(v)) for v in den), "rate": str(rate)}
    for key in FIGURE_COLUMNS[4:]:
        v = fig.get(key)
        values[key] = "-" if v is None else (repr(float(v)) if isinstance(v, (float, np.floating))
                                             else str(v).replace(" ", "_"))
    return " ".join(values[c] for c in FIGURE_COLUMNS)


def main():
    lines = []
    rows = []
    for name, num, den, rate, which, noise in CASES:
        fig = {}
        lines += [f"case {name}", "num " + " ".join(repr(float(v)) for v in num),
                  "den " + " ".join(repr(float(v)) for v in den), f"rate {rate}",
                  f"signals {which}", f"noise {int(noise)}"]
        lines += time_lines(num, den, fig)
        lines += performance_lines(which, rate, noise)
        lines += stability_lines(den)
        lines.append("end")
        if len(trim(num)) <= len(trim(den)):
            rows.append(figures_row(name, num, den, rate, fig))
    path = "tests/data/report_reference.txt"
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    print(f"wrote {path}")
    path = "tests/data/analysis_figures_reference.txt"
    with open(path, "w", encoding="utf-8") as out:
        out.write("# Generated by tools/make_report_reference.py: one case per row, '-' where the\n"
                  "# figure does not exist. Columns: " + " ".join(FIGURE_COLUMNS) + "\n")
        out.write("\n".join(rows) + "\n")
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
