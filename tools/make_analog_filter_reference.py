#!/usr/bin/python3
"""Write tests/data/analog_filter_reference.txt: reference numbers for the
AnalogFilter numerics, computed independently with numpy/scipy.

  poles, zeros   numpy.roots
  h              scipy.signal.freqs
  tau            closed form from the roots:
                 sum_z Re z/|jw - z|^2 - sum_p Re p/|jw - p|^2
                 (a root at jw itself contributes 0 there)
  step, impulse  partial fractions (scipy.signal.residue) of H(s)/s and H(s);
                 the test evaluates sum r t^(m-1)/(m-1)! e^(p t) at its own
                 sample times. The impulse's direct term is an impulse at 0
                 and has no sample values.

Run: /usr/bin/python3 tools/make_analog_filter_reference.py  (from the repository root)
"""
import math
import numpy as np
from scipy import signal

b4, a4 = signal.butter(4, 1.0, analog=True)
b10, a10 = signal.butter(10, 1.0, analog=True)

FILTERS = [
    ("constant", [1.0], [1.0]),
    ("gain", [2.0], [1.0]),
    ("lowpass1", [1.0], [1.0, 1.0]),
    ("negative_lowpass1", [-1.0], [1.0, 1.0]),
    ("highpass1", [1.0, 0.0], [1.0, 1.0]),
    ("lowpass2", [1.0], [1.0, 0.2, 1.0]),
    ("highpass2", [1.0, 0.0, 0.0], [1.0, math.sqrt(2.0), 1.0]),
    ("bandpass_preset", [1.0, 0.0], [1.0, 0.1, 1.0]),
    ("bandstop_preset", [1.0, 0.0, 1.0], [1.0, 0.1, 1.0]),
    ("butterworth4", list(b4), list(a4)),
    ("butterworth10", list(b10), list(a10)),
    ("unstable", [1.0], [1.0, -1.0]),
    ("unstable2", [1.0], [1.0, -0.2, 1.0]),
    ("marginal", [1.0], [1.0, 0.0, 1.0]),
    ("integrator", [1.0], [1.0, 0.0]),
    ("biproper", [1.0, 3.0], [2.0, 2.0]),
    ("leading_zeros", [0.0, 0.0, 1.0], [0.0, 1.0, 1.0]),
    ("spread_poles", [1000.0], [1.0, 1001.0, 1000.0]),
    ("scaled_lowpass", [2.0 * math.pi * 1000.0], [1.0, 2.0 * math.pi * 1000.0]),
    ("improper", [1.0, 2.0, 1.0], [1.0, 1.0]),
]

W = [0.0, 0.01, 0.3, 1.0, 2.5, 10.0, 1234.5, 2.0 * math.pi * 22050.0]


def trim(c):
    c = list(c)
    while c and c[0] == 0.0:
        c = c[1:]
    return c


def fmt(values):
    return " ".join(repr(float(v)) for v in values)


def cfmt(values):
    return " ".join(f"{complex(v).real!r} {complex(v).imag!r}" for v in values)


def residue_terms(num, den):
    r, p, k = signal.residue(num, den, tol=1e-6)
    assert len(k) == 0 or all(v == 0 for v in k), "strictly proper expected"
    terms = []
    for i, (ri, pi) in enumerate(zip(r, p)):
        m = 1
        j = i - 1
        while j >= 0 and abs(p[j] - pi) <= 1e-6 * max(1.0, abs(pi)):
            m += 1
            j -= 1
        terms.append((ri, pi, m))
    return " ".join(f"{complex(ri).real!r} {complex(ri).imag!r} {complex(pi).real!r} "
                    f"{complex(pi).imag!r} {m}" for ri, pi, m in terms)


def roots(c):
    c = trim(c)
    return np.roots(c) if len(c) > 1 else np.array([])


def main():
    lines = []
    for name, num, den in FILTERS:
        n, d = trim(num), trim(den)
        z, p = roots(num), roots(den)
        with np.errstate(invalid="ignore", divide="ignore"):
            _, h = signal.freqs(num, den, worN=W)
        jw = 1j * np.array(W)
        tau = np.zeros(len(W))
        for root, sign in [(zi, 1.0) for zi in z] + [(pi, -1.0) for pi in p]:
            dist2 = np.abs(jw - root) ** 2
            # A root on the grid lies on the imaginary axis: its term is 0
            # at every other frequency, and taken as 0 there too.
            with np.errstate(invalid="ignore", divide="ignore"):
                tau += sign * np.where(dist2 == 0.0, 0.0, root.real / dist2)
        lines += [f"filter {name}", f"num {fmt(num)}", f"den {fmt(den)}",
                  f"poles {cfmt(p)}", f"zeros {cfmt(z)}", f"w {fmt(W)}",
                  f"h {cfmt(h)}", f"tau {fmt(tau)}"]
        if len(n) <= len(d):
            # Step: H(s)/s. Impulse: H(s) minus its direct term.
            lines.append(f"step {residue_terms(n, list(d) + [0.0])}")
            direct = n[0] / d[0] if len(n) == len(d) else 0.0
            padded = [0.0] * (len(d) - len(n)) + list(n)
            rest = trim([a - direct * b for a, b in zip(padded, d)]) or [0.0]
            lines.append(f"impulse {residue_terms(rest, d) if len(d) > 1 else ''}")
        else:
            lines.append("improper")
        lines.append("end")
    path = "tests/data/analog_filter_reference.txt"
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
