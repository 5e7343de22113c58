#pragma once

#include "dsp/sos.h"

namespace sorvane {

// The classical analog low-pass prototypes as zeros, poles and gain, and the
// frequency transformations that move them to a band. Everything here works
// on roots: no polynomial is formed, so an order of 20 loses nothing.
//
// The prototypes are normalised as scipy.signal's buttap, cheb1ap, cheb2ap,
// ellipap and besselap are:
//  - Butterworth: -3.01 dB at 1 rad/s;
//  - Chebyshev I and elliptic: the pass band (ripple_db, gain between 0 and
//    -ripple_db dB) ends at 1 rad/s, the gain at 0 rad/s being -ripple_db for
//    an even order;
//  - Chebyshev II: the stop band (attenuation_db below the pass band) starts
//    at 1 rad/s;
//  - Bessel: by phase (the phase passes half its final value at 1 rad/s, the
//    asymptotes of the Butterworth of that order), by delay (group delay 1 s
//    at 0 rad/s) or by magnitude (-3.01 dB at 1 rad/s).
// order >= 1; ripple_db > 0 and attenuation_db > 0 where used. Conjugate
// roots come in exact pairs; a real root has Im exactly 0.

enum class BesselNorm { phase, delay, magnitude };

[[nodiscard]] Zpk butterworth_prototype(int order);
[[nodiscard]] Zpk chebyshev1_prototype(int order, double ripple_db);
[[nodiscard]] Zpk chebyshev2_prototype(int order, double attenuation_db);
// Throws sorvane::Error when ripple and attenuation leave no room (the
// selectivity factor underflows).
[[nodiscard]] Zpk elliptic_prototype(int order, double ripple_db, double attenuation_db);
[[nodiscard]] Zpk bessel_prototype(int order, BesselNorm norm);

// The frequency transformations of a low-pass prototype whose band edge is
// 1 rad/s, in rad/s:
//  - to_lowpass:  s -> s / w0;
//  - to_highpass: s -> w0 / s (zeros at 0 for every pole in excess);
//  - to_bandpass: s -> (s^2 + w0^2) / (bw s), the pass band edge 1 going to
//    the two frequencies whose geometric mean is w0 and difference bw;
//  - to_bandstop: s -> bw s / (s^2 + w0^2) (zeros at +-j w0 for every pole
//    in excess).
// The band transformations double the number of roots. w0 > 0, bw > 0.
[[nodiscard]] Zpk to_lowpass(const Zpk& prototype, double w0);
[[nodiscard]] Zpk to_highpass(const Zpk& prototype, double w0);
[[nodiscard]] Zpk to_bandpass(const Zpk& prototype, double w0, double bw);
[[nodiscard]] Zpk to_bandstop(const Zpk& prototype, double w0, double bw);

// H(jw) of zeros, poles and gain at each angular frequency (rad/s), as a
// product over the roots.
[[nodiscard]] std::vector<Complex> zpk_frequency_response(const Zpk& zpk, std::span<const double> w_rad_s);

// Complete elliptic integral of the first kind K(m), parameter m = k^2 in
// [0, 1), and K(1 - p) for small p without the loss of digits in 1 - p
// (scipy.special.ellipk and ellipkm1).
[[nodiscard]] double elliptic_k(double m);
[[nodiscard]] double elliptic_k_complement(double p);

// Jacobi elliptic functions sn, cn, dn of u for the parameter m, given also
// as its complement m_c = 1 - m so that m near 1 keeps its digits.
struct JacobiValues {
    double sn = 0.0;
    double cn = 1.0;
    double dn = 1.0;
};
[[nodiscard]] JacobiValues jacobi_elliptic(double u, double m, double m_c);

}  // namespace sorvane
