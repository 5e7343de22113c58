/*
 * Converts a filter between coefficients and grouped roots, edits those roots, describes them and
 * maps them to the z-plane. Each edit copies the root list of one side, changes it, merges equal
 * groups, re-expands the coefficients and only then checks that H has no more zeros than poles.
 * The form passed in is not modified, so a refused edit leaves the caller's form as it was. Much
 * of the code relies on exact zeros: a real root has an imaginary part of exactly 0, and a root on
 * the jω axis a real part of exactly 0.
 */
#include "dsp/pole_zero.h"

#include "base/error.h"
#include "dsp/coefficient_parser.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace sorvane {

namespace {

// Drops leading zeros, so that size - 1 is the true degree. All-zero input gives an empty vector,
// which to_pole_zero tests for.
std::vector<double> trimmed(const std::vector<double>& coeffs)
{
    const auto first = std::find_if(coeffs.begin(), coeffs.end(), [](double c) { return c != 0.0; });
    return {first, coeffs.end()};
}

// Clusters the roots returned by the root finder into repeated roots. A root
// of multiplicity m is returned as m roots spread by about (c eps)^(1/m) of
// its size, c of the order of the binomial coefficients; a cluster of m
// roots within (1000 eps)^(1/m) of their mean is taken as one root of
// multiplicity m. Anything closer than that is not distinguishable from a
// repeated root in double precision anyway.
std::vector<RootGroup> group_roots(const std::vector<Complex>& roots)
{
    constexpr double eps = std::numeric_limits<double>::epsilon();
    const std::size_t n = roots.size();
    std::vector<bool> used(n, false);
    std::vector<std::pair<Complex, int>> clusters;
    for (std::size_t i = 0; i < n; ++i) {
        if (used[i])
            continue;
        // Starts from the widest radius, as if all unclaimed roots were one repeated root, and
        // tightens as the membership shrinks. The relative radius is about 7e-4 for m = 4, 5e-7
        // for m = 2 and 2e-13 for m = 1. The count of 32 bounds the loop should the membership not
        // settle.
        std::size_t m = static_cast<std::size_t>(std::count(used.begin(), used.end(), false));
        Complex centre = roots[i];
        std::vector<std::size_t> members;
        for (int iteration = 0; iteration < 32; ++iteration) {
            const double radius =
                std::pow(1000.0 * eps, 1.0 / static_cast<double>(m)) * std::abs(centre);
            members.clear();
            for (std::size_t j = 0; j < n; ++j)
                if (!used[j] && std::abs(roots[j] - centre) <= radius)
                    members.push_back(j);
            // The starting root stays a member even if the centre has drifted away from it, so
            // each outer pass claims at least one root and no root is lost. For a root at 0 the
            // radius is 0, and only exact zeros join it.
            if (std::find(members.begin(), members.end(), i) == members.end())
                members.push_back(i);
            if (members.size() == m)
                break;
            m = members.size();
            Complex sum{0.0, 0.0};
            for (std::size_t j : members)
                sum += roots[j];
            centre = sum / static_cast<double>(m);
        }
        // The mean is taken afresh because the final members may differ from those that the last
        // centre was computed from.
        Complex sum{0.0, 0.0};
        for (std::size_t j : members) {
            sum += roots[j];
            used[j] = true;
        }
        clusters.emplace_back(sum / static_cast<double>(members.size()),
                              static_cast<int>(members.size()));
    }

    // A cluster holding both members of a pair has an exactly real mean;
    // pairs are kept by their upper member.
    const auto to_groups = [](const std::vector<std::pair<Complex, int>>& list) {
        std::vector<RootGroup> groups;
        for (const auto& [value, count] : list) {
            // Rounding can leave a tiny imaginary part on a mean that should be real; it is
            // cleared because is_pair() compares with exactly 0.
            if (value.imag() == 0.0 || std::abs(value.imag()) <= 1e-12 * std::abs(value)) {
                groups.push_back({Complex{value.real(), 0.0}, count});
            } else if (value.imag() > 0.0) {
                const double re = std::abs(value.real()) <= 1e-12 * std::abs(value) ? 0.0 : value.real();
                groups.push_back({Complex{re, value.imag()}, count});
            }
        }
        return groups;
    };
    const auto degree_of = [](const std::vector<RootGroup>& groups) {
        int d = 0;
        for (const RootGroup& g : groups)
            d += g.degree();
        return static_cast<std::size_t>(d);
    };
    std::vector<RootGroup> groups = to_groups(clusters);
    // Groups below the axis were dropped on the assumption that each mirrors one above, and the
    // degree shows whether that held. If a real root clusters with only the upper member of a
    // pair, that cluster counts as 4 roots where there are 3.
    if (degree_of(groups) != n) {
        // Clusters that broke the conjugate symmetry: keep every root apart.
        std::vector<std::pair<Complex, int>> singles;
        for (const Complex& r : roots)
            singles.emplace_back(r, 1);
        groups = to_groups(singles);
    }
    // Left to right, then upwards: the order Tab visits them in.
    std::sort(groups.begin(), groups.end(), [](const RootGroup& a, const RootGroup& b) {
        if (a.value.real() != b.value.real())
            return a.value.real() < b.value.real();
        return a.value.imag() < b.value.imag();
    });
    return groups;
}

// Polynomial product by convolution: {1, 1} times {1, 2} gives {1, 3, 2}. Neither operand may be
// empty, or the output size would be wrong.
std::vector<double> multiply(const std::vector<double>& p, const std::vector<double>& factor)
{
    std::vector<double> out(p.size() + factor.size() - 1, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < factor.size(); ++j)
            out[i + j] += p[i] * factor[j];
    return out;
}

// Relies on a non-zero leading coefficient. The polynomial 0 also gives 0, so callers that must
// tell it from a constant use is_zero_polynomial.
std::size_t degree(const RootPolynomial& side)
{
    return side.coefficients.size() - 1;
}

bool is_zero_polynomial(const RootPolynomial& side)
{
    return side.coefficients.size() == 1 && side.coefficients[0] == 0.0;
}

// The side `kind` of `form` with new roots, re-expanded so that the gain
// stays fixed (see PoleZeroForm).
PoleZeroForm with_roots(const PoleZeroForm& form, RootKind kind, std::vector<RootGroup> roots)
{
    PoleZeroForm out = form;
    const RootPolynomial& old_side = form.side(kind);
    const RootPolynomial& other = form.side(kind == RootKind::zero ? RootKind::pole : RootKind::zero);
    // Expanded with a leading 1; the gain is put back below. This has to happen before the roots
    // are moved into the result.
    std::vector<double> c = expand_roots(roots, 1.0);
    // H(0) can be held only if no constant term involved is 0: the old one, the new one and that
    // of the other side. For H = 0 the other side fails this when a pole is edited, so the leading
    // coefficient is kept.
    const bool keep_dc = old_side.coefficients.back() != 0.0 && other.coefficients.back() != 0.0 &&
                         c.back() != 0.0;
    if (keep_dc) {
        const double target = old_side.coefficients.back();
        // Moving the pole of {1, 2} from -2 to -4 expands to {1, 4}, and the scale 2 / 4 makes it
        // {0.5, 2}: the same constant term, so the same H(0).
        const double scale = target / c.back();
        for (double& x : c)
            x *= scale;
        // Written back exactly, since target / c * c may be off by a rounding step and repeated
        // edits would let H(0) drift.
        c.back() = target;
    } else {
        const double lead = old_side.coefficients.front();
        for (double& x : c)
            x *= lead;
        c.front() = lead;
    }
    out.side(kind) = {std::move(roots), std::move(c)};
    return out;
}

void require_proper(const PoleZeroForm& form, const char* what_to_do)
{
    if (!is_zero_polynomial(form.num) && degree(form.num) > degree(form.den))
        throw Error(std::string("H(s) would have more zeros than poles, and such an H has no "
                                "digital filter. ") +
                    what_to_do);
}

// Must run before the index is used. A bad index throws std::out_of_range, whereas a refused edit
// throws Error.
void check_ref(const PoleZeroForm& form, RootRef root)
{
    if (root.index >= form.side(root.kind).roots.size())
        throw std::out_of_range("no such root group");
}

// Merges the group at `index` into another group of exactly the same value.
std::size_t merge_equal(std::vector<RootGroup>& roots, std::size_t index)
{
    // The comparison is exact: roots that differ in the last bit stay separate groups.
    for (std::size_t j = 0; j < roots.size(); ++j) {
        if (j != index && roots[j].value == roots[index].value) {
            roots[j].multiplicity += roots[index].multiplicity;
            roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(index));
            // The erase moves later groups down by one. Group 1 merged into group 3 is found at 2
            // afterwards, while group 3 merged into group 1 is found at 1.
            return j < index ? j : j - 1;
        }
    }
    return index;
}

// Folds a point into the half-plane where RootGroup holds its pairs; a real value passes
// unchanged.
Complex upper(Complex z)
{
    return z.imag() < 0.0 ? std::conj(z) : z;
}

// Rounds to the given number of significant digits. The equality test also catches -0, which would
// otherwise print a sign.
std::string sig(double value, int digits = 4)
{
    if (value == 0.0)
        return "0";
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                 std::chars_format::general, digits);
    return {buf.data(), r.ptr};
}

// A pair at -1 + 2j reads "-1 ± j2", one on the imaginary axis just "± j2", and a real root only
// its real part.
std::string complex_text(Complex v, bool pair)
{
    if (!pair)
        return sig(v.real());
    std::string re = v.real() == 0.0 ? "" : sig(v.real()) + " ";
    return re + "± j" + sig(std::abs(v.imag()));
}

}  // namespace

std::vector<double> expand_roots(const std::vector<RootGroup>& roots, double lead)
{
    std::vector<double> p{1.0};
    for (const RootGroup& g : roots) {
        std::vector<double> factor;
        if (g.is_pair()) {
            const double re = g.value.real();
            const double im = g.value.imag();
            // A pair at -1 ± 2j gives {1, 2, 5}, that is s^2 + 2s + 5. Using the real quadratic
            // avoids complex products whose imaginary parts might not cancel.
            factor = {1.0, -2.0 * re, re * re + im * im};
        } else {
            factor = {1.0, -g.value.real()};
        }
        for (int k = 0; k < g.multiplicity; ++k)
            p = multiply(p, factor);
    }
    for (double& c : p)
        c *= lead;
    p.front() = lead;
    return p;
}

PoleZeroForm to_pole_zero(const AnalogFilter& filter)
{
    const auto finite = [](const std::vector<double>& v) {
        return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
    };
    // Checked before trimming, because a NaN compares unequal to 0 and would be kept as a leading
    // coefficient.
    if (!finite(filter.num) || !finite(filter.den))
        throw Error("Coefficients must be finite numbers");
    std::vector<double> den = trimmed(filter.den);
    if (den.empty())
        throw Error("Denominator cannot be all zeros");
    PoleZeroForm form;
    form.den = {group_roots(poles(filter)), std::move(den)};
    std::vector<double> num = trimmed(filter.num);
    // The root finder is not asked about a zero numerator. The single coefficient 0 is the form
    // that is_zero_polynomial recognises.
    if (num.empty())
        form.num = {{}, {0.0}};
    else
        form.num = {group_roots(zeros(filter)), std::move(num)};
    return form;
}

AnalogFilter to_filter(const PoleZeroForm& form)
{
    return {form.num.coefficients, form.den.coefficients};
}

std::vector<Complex> all_roots(const RootPolynomial& side)
{
    std::vector<Complex> out;
    for (const RootGroup& g : side.roots) {
        for (int k = 0; k < g.multiplicity; ++k) {
            out.push_back(g.value);
            if (g.is_pair())
                out.push_back(std::conj(g.value));
        }
    }
    return out;
}

RootEdit move_root(const PoleZeroForm& form, RootRef root, Complex to, bool leave_real_axis)
{
    check_ref(form, root);
    std::vector<RootGroup> roots = form.side(root.kind).roots;
    std::size_t index = root.index;
    RootGroup& g = roots[index];
    if (g.is_pair()) {
        const Complex target = upper(to);
        // Each pair that meets the axis becomes two equal real roots, so the multiplicity doubles
        // and the degree of the side stays the same.
        g = target.imag() == 0.0 ? RootGroup{target, 2 * g.multiplicity} : RootGroup{target, g.multiplicity};
    } else if (!leave_real_axis || to.imag() == 0.0) {
        g.value = Complex{to.real(), 0.0};
    } else if (g.multiplicity >= 2) {
        // Two equal real roots leave the axis together, as they do in a root
        // locus; the rest stay.
        g.multiplicity -= 2;
        // A group of exactly two turns into the pair in place and keeps its index. From a group of
        // three, one real root stays behind and the pair is appended as a new group, which the
        // returned reference follows.
        if (g.multiplicity == 0) {
            g = {upper(to), 1};
        } else {
            // push_back may reallocate and invalidate g, so the group is reduced beforehand and g
            // is not touched afterwards.
            roots.push_back({upper(to), 1});
            index = roots.size() - 1;
        }
    } else {
        g = {upper(to), 1};  // gains its mirror image: one root more
    }
    // Merging can shift the groups, so the index is updated before it goes into the returned
    // reference.
    index = merge_equal(roots, index);
    RootEdit edit{with_roots(form, root.kind, std::move(roots)), {root.kind, index}, false};
    // The check concerns a single real zero that gained a mirror image; the other moves leave the
    // degree unchanged.
    require_proper(edit.form, "Take a zero off the real axis only where two equal zeros lie.");
    return edit;
}

RootEdit set_root(const PoleZeroForm& form, RootRef root, Complex value)
{
    return move_root(form, root, value, true);
}

RootEdit add_root(const PoleZeroForm& form, RootKind kind, Complex value)
{
    // Scaling by the leading coefficient 0 would leave all coefficients 0 beside a non-empty root
    // list, so the two halves of the side would disagree.
    if (kind == RootKind::zero && is_zero_polynomial(form.num))
        throw Error("H(s) is 0 and has no zeros to place; type a numerator other than 0 first.");
    std::vector<RootGroup> roots = form.side(kind).roots;
    roots.push_back({upper(value), 1});
    // A value already present raises that group's multiplicity, and the index then points to it. A
    // zero added at -2 to the numerator {3} gives {1.5, 3}, since with_roots holds H(0).
    const std::size_t index = merge_equal(roots, roots.size() - 1);
    RootEdit edit{with_roots(form, kind, std::move(roots)), {kind, index}, false};
    require_proper(edit.form, "Add a pole first.");
    return edit;
}

RootEdit remove_root(const PoleZeroForm& form, RootRef root)
{
    check_ref(form, root);
    std::vector<RootGroup> roots = form.side(root.kind).roots;
    bool removed = false;
    // For a pair this takes away both members, so the degree falls by two.
    if (--roots[root.index].multiplicity == 0) {
        roots.erase(roots.begin() + static_cast<std::ptrdiff_t>(root.index));
        removed = true;
    }
    // The reference is returned unchanged. Once the group is erased its index names the next group
    // or lies past the end, so `removed` must be tested first.
    RootEdit edit{with_roots(form, root.kind, std::move(roots)), root, removed};
    require_proper(edit.form, "Remove a zero first.");
    return edit;
}

RootFacts root_facts(const RootGroup& group, RootKind kind)
{
    RootFacts f;
    f.value = group.value;
    f.multiplicity = group.multiplicity;
    f.pair = group.is_pair();
    f.natural_rad_s = std::abs(group.value);
    f.natural_hz = f.natural_rad_s / (2.0 * std::numbers::pi);
    // A root at 0 has no direction to take a damping from; the NaN also fails the comparison
    // below, and describe_root leaves ζ out.
    f.damping = f.natural_rad_s == 0.0 ? std::numeric_limits<double>::quiet_NaN()
                                       : -group.value.real() / f.natural_rad_s;
    // The magnitude is used, so a pair in the right half-plane gets the same extreme as its mirror
    // image on the left.
    const double z = std::abs(f.damping);
    if (f.pair && z < 1.0 / std::numbers::sqrt2) {
        f.has_resonance = true;
        // For -0.6 ± 0.8j, ωn is 1 and ζ is 0.6, so the extreme lies at sqrt(0.28) = 0.529 rad/s
        // with a height of 1 / 0.96, about 0.35 dB.
        f.resonance_rad_s = f.natural_rad_s * std::sqrt(1.0 - 2.0 * z * z);
        f.resonance_hz = f.resonance_rad_s / (2.0 * std::numbers::pi);
        const double db = z == 0.0 ? std::numeric_limits<double>::infinity()
                                   : -20.0 * std::log10(2.0 * z * std::sqrt(1.0 - z * z));
        f.resonance_db = kind == RootKind::pole ? db : -db;
    }
    return f;
}

std::string describe_root(const RootGroup& group, RootKind kind)
{
    const RootFacts f = root_facts(group, kind);
    const bool pole = kind == RootKind::pole;
    std::string text = std::string(pole ? "Pole" : "Zero") + (f.pair ? " pair" : "");
    if (f.multiplicity > 1)
        text += " ×" + std::to_string(f.multiplicity);
    text += ": s = " + complex_text(f.value, f.pair) + " rad/s";
    text += "\nωn = " + sig(f.natural_rad_s) + " rad/s = " + sig(f.natural_hz) + " Hz";
    if (!std::isnan(f.damping))
        text += ", ζ = " + sig(f.damping);
    if (f.has_resonance) {
        text += std::string(pole ? "\nPeak" : "\nDip") + " at " + sig(f.resonance_rad_s) +
                " rad/s = " + sig(f.resonance_hz) + " Hz: ";
        // Infinity arises for a pair exactly on the jω axis and is put into words rather than
        // passed to sig.
        if (std::isinf(f.resonance_db))
            text += pole ? "unbounded" : "a perfect notch";
        else
            text += (f.resonance_db > 0 ? "+" : "") + sig(f.resonance_db, 3) + " dB";
    }
    // Stability lines apply to poles alone. The test for exactly 0 works because group_roots
    // clears negligible real parts of pairs.
    if (pole) {
        if (f.value.real() > 0.0)
            text += "\nUnstable: right half-plane";
        else if (f.value.real() == 0.0)
            text += "\nOn the jω axis: not asymptotically stable";
    }
    return text;
}

std::string shortest_number(double value)
{
    if (value == 0.0)
        return "0";
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    return {buf.data(), r.ptr};
}

std::string coefficients_text(const std::vector<double>& coefficients)
{
    std::string text = "[";
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += shortest_number(coefficients[i]);
    }
    return text + "]";
}

namespace {

// %.8g, with "-0" written as "0"; reads back through parse_coefficients.
std::string eight_digits(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", value == 0.0 ? 0.0 : value);
    return text;
}

std::string eight_digit_text(const std::vector<double>& coefficients)
{
    std::string text = "[";
    for (std::size_t i = 0; i < coefficients.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += eight_digits(coefficients[i]);
    }
    return text + "]";
}

}  // namespace

BoxedFilter boxed_filter(const AnalogFilter& edited)
{
    const std::vector<double> den = without_leading_zeros(edited.den);
    if (den.empty() || !std::isfinite(den.front()))
        throw Error("Denominator cannot be all zeros");
    // Dividing both sides by the same number leaves H unchanged: {2} over {2, 4} becomes "[1]"
    // over "[1, 2]". Leading zeros have been removed, so the divisor is not 0.
    const double lead = den.front();
    std::vector<double> num = edited.num;
    std::vector<double> monic = den;
    for (double& c : num)
        c /= lead;
    for (double& c : monic)
        c /= lead;
    monic.front() = 1.0;
    BoxedFilter boxed;
    boxed.numerator_text = eight_digit_text(num);
    boxed.denominator_text = eight_digit_text(monic);
    // Read back from the texts and not taken from num and monic, so the filter carries the same
    // rounding as the boxes: 1/3 becomes 0.33333333 in both.
    boxed.filter = AnalogFilter{parse_coefficients(boxed.numerator_text), parse_coefficients(boxed.denominator_text)};
    return boxed;
}

DigitalRoots digital_roots(const PoleZeroForm& form, double bilinear_k)
{
    DigitalRoots out;
    const bool zero_h = is_zero_polynomial(form.num);
    // An improper H returns before any mapping, so neither list is filled, not even the poles.
    if (!zero_h && degree(form.num) > degree(form.den))
        return out;
    const auto map = [bilinear_k](const std::vector<RootGroup>& in, std::vector<RootGroup>& dest) {
        for (const RootGroup& g : in) {
            const Complex denom = bilinear_k - g.value;
            if (denom == Complex{0.0, 0.0})
                continue;
            // With K = 2, s = 0 maps to z = 1 and s = -2 to z = 0. For a positive K the upper
            // half-plane maps to the upper half-plane, so a pair needs no new folding.
            Complex z = (bilinear_k + g.value) / denom;
            // Rounding must not change the kind of a group. A real root gets an exact 0, and a
            // pair whose imaginary part vanished gets the smallest positive double, so is_pair()
            // and degree() still count two roots.
            if (!g.is_pair())
                z = Complex{z.real(), 0.0};
            else if (z.imag() == 0.0)
                z = Complex{z.real(), std::numeric_limits<double>::denorm_min()};
            dest.push_back({z, g.multiplicity});
        }
    };
    map(form.den.roots, out.poles);
    if (!zero_h) {
        map(form.num.roots, out.zeros);
        // A constant over a second-order denominator gives an excess of 2 and so a double zero at
        // z = -1.
        const auto excess = static_cast<int>(degree(form.den) - degree(form.num));
        if (excess > 0) {
            out.zeros.push_back({Complex{-1.0, 0.0}, excess});
            // A very large analog zero may already have rounded to exactly -1; the two groups then
            // become one.
            merge_equal(out.zeros, out.zeros.size() - 1);
        }
    }
    return out;
}

}  // namespace sorvane
