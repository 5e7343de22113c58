#pragma once

#include "dsp/analog_filter.h"

#include <cstddef>
#include <string>
#include <vector>

namespace sorvane {

enum class RootKind { zero, pole };

// One root of a polynomial, or one conjugate pair, repeated `multiplicity`
// times. A pair is held by its member in the upper half-plane (Im > 0); a
// real root has Im exactly 0.
struct RootGroup {
    Complex value;
    int multiplicity = 1;

    [[nodiscard]] bool is_pair() const { return value.imag() != 0.0; }
    // Roots it contributes to the polynomial: multiplicity, twice for a pair.
    [[nodiscard]] int degree() const { return is_pair() ? 2 * multiplicity : multiplicity; }
    friend bool operator==(const RootGroup&, const RootGroup&) = default;
};

// One side of H(s) in both forms: its roots and its coefficients (highest
// power first, leading coefficient non-zero), which always describe the same
// polynomial. The coefficients are the typed ones until the roots of this
// side are edited; from then on they are expanded from the roots.
struct RootPolynomial {
    std::vector<RootGroup> roots;
    std::vector<double> coefficients;
};

// The editable zero-pole-gain form of an AnalogFilter:
// H(s) = num(s) / den(s) = (b0 / a0) * prod(s - zeros) / prod(s - poles).
//
// Edits change the roots of one side and re-expand only that side, so the
// other coefficient box keeps its text. The gain stays fixed by H(0): the
// edited side keeps its constant term. Where H(0) is 0 or infinite (a root
// at s = 0 before or after the edit) the high-frequency gain b0 / a0 stays
// fixed instead: the edited side keeps its leading coefficient.
struct PoleZeroForm {
    RootPolynomial num;
    RootPolynomial den;

    [[nodiscard]] const RootPolynomial& side(RootKind kind) const
    {
        return kind == RootKind::zero ? num : den;
    }
    [[nodiscard]] RootPolynomial& side(RootKind kind) { return kind == RootKind::zero ? num : den; }
};

// A root group of a form: index into form.side(kind).roots.
struct RootRef {
    RootKind kind = RootKind::pole;
    std::size_t index = 0;
    friend bool operator==(const RootRef&, const RootRef&) = default;
};

// Roots of H grouped into real roots and conjugate pairs with their
// multiplicities. Leading zero coefficients are dropped. Roots that the
// root finder returns within the spread a repeated root of that order shows
// in double precision, (1000 eps)^(1/m) relative, count as one repeated
// root at their mean; a pair whose real part is below 1e-12 of its size is
// put on the jw axis. A numerator of zeros (H = 0) gives a side with no
// roots and the coefficients {0}. Throws sorvane::Error for a denominator of
// zeros or a non-finite coefficient.
[[nodiscard]] PoleZeroForm to_pole_zero(const AnalogFilter& filter);

// The coefficients of both sides; no root finding.
[[nodiscard]] AnalogFilter to_filter(const PoleZeroForm& form);

// lead * prod(s - r) over every root, with each conjugate pair multiplied in
// as the real quadratic s^2 - 2 Re(p) s + |p|^2, so the result is exactly
// real; a purely imaginary pair gives an exact 0 middle coefficient and a
// root at 0 an exact 0 constant term.
[[nodiscard]] std::vector<double> expand_roots(const std::vector<RootGroup>& roots, double lead);

// Every root of one side, a pair giving both members (for plots and checks).
[[nodiscard]] std::vector<Complex> all_roots(const RootPolynomial& side);

// The result of an edit: the new form and where the edited group now is
// (unchanged for a removal that leaves the group in place, otherwise the
// group the root went to; `removed` when it no longer exists).
struct RootEdit {
    PoleZeroForm form;
    RootRef root;
    bool removed = false;
};

// Moves a whole group (all its multiplicity) to `to`.
//  - A pair stays a pair: `to` in the lower half-plane means its mirror
//    image; Im(to) == 0 exactly turns it into a real root of twice the
//    multiplicity (two real roots where the pair met the axis).
//  - A real root keeps Im = 0 unless `leave_real_axis` (then Im(to) != 0
//    makes it a pair): two equal real roots leave together as one pair and
//    any others stay where they were; a single real root gains its mirror
//    image, so that side's degree grows by one. Throws sorvane::Error when
//    that would give H more zeros than poles.
//  - A group that lands exactly on another group of the same kind merges
//    into it.
[[nodiscard]] RootEdit move_root(const PoleZeroForm& form, RootRef root, Complex to,
                                 bool leave_real_axis);

// Sets a group's value exactly: move_root that may leave the real axis.
[[nodiscard]] RootEdit set_root(const PoleZeroForm& form, RootRef root, Complex value);

// Adds one real root (Im(value) == 0) or one conjugate pair. Throws
// sorvane::Error when a zero would give H more zeros than poles, or when
// the numerator is 0.
[[nodiscard]] RootEdit add_root(const PoleZeroForm& form, RootKind kind, Complex value);

// Removes one root of a group, or one pair of a pair group. Throws
// sorvane::Error when removing a pole would give H more zeros than poles.
[[nodiscard]] RootEdit remove_root(const PoleZeroForm& form, RootRef root);

// What hovering a root tells. For a pair (of poles or zeros) the
// second-order factor s^2 + 2 zeta wn s + wn^2 has its extreme magnitude at
// wr = wn sqrt(1 - 2 zeta^2), relative to its DC value a factor
// 1 / (2 |zeta| sqrt(1 - zeta^2)): a peak for poles, a dip for zeros. It
// exists only for |zeta| < 1/sqrt(2); at zeta = 0 it is infinite (a pole on
// the jw axis) or a perfect notch (a zero there).
struct RootFacts {
    Complex value;
    int multiplicity = 1;
    bool pair = false;
    double natural_rad_s = 0.0;   // wn = |value|
    double natural_hz = 0.0;
    double damping = 0.0;         // zeta = -Re(value) / |value|; NaN for a root at 0
    bool has_resonance = false;
    double resonance_rad_s = 0.0;
    double resonance_hz = 0.0;
    double resonance_db = 0.0;    // + for a pole pair's peak, - for a zero pair's dip
};

[[nodiscard]] RootFacts root_facts(const RootGroup& group, RootKind kind);

// The facts as the lines of a hover text.
[[nodiscard]] std::string describe_root(const RootGroup& group, RootKind kind);

// The shortest text that reads back as the same double (std::to_chars),
// "-0" written as "0".
[[nodiscard]] std::string shortest_number(double value);

// A coefficient array as the coefficient boxes show it: "[1, 0.1, 1]".
[[nodiscard]] std::string coefficients_text(const std::vector<double>& coefficients);

// What an edit of the roots writes into the coefficient boxes: both sides
// divided by the leading denominator coefficient (a monic denominator, H
// unchanged) and each coefficient rounded to 8 significant digits
// ("[1, 628.31853, 394784.18]"), with `filter` the H those texts read back
// as, so that what the boxes show is exactly what is applied.
struct BoxedFilter {
    std::string numerator_text;
    std::string denominator_text;
    AnalogFilter filter;
};
[[nodiscard]] BoxedFilter boxed_filter(const AnalogFilter& edited);

// Digital roots of the applied filter: each analog root s mapped by the
// bilinear substitution z = (K + s) / (K - s), with K from
// bilinear_constant(sample_rate, design_freq). Zeros at s = infinity (the
// pole excess) land at z = -1. A root at s = K (z at infinity) is left out.
// Empty for an improper H, which has no digital counterpart.
struct DigitalRoots {
    std::vector<RootGroup> zeros;   // pairs held by their Im > 0 member, as above
    std::vector<RootGroup> poles;
};

[[nodiscard]] DigitalRoots digital_roots(const PoleZeroForm& form, double bilinear_k);

}  // namespace sorvane
