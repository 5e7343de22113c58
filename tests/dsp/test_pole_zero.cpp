/*
 * Checks the pole-zero form of an analog H(s) from the typed coefficients to the z-plane. The
 * first tests factor coefficients into groups of roots and expand them back, exactly or within a
 * tolerance. The edit tests start from such a form, move, add or remove a root, and look at the
 * new form together with the reference to the edited root that comes back with it. The rest cover
 * the figures and text shown for one root, the mapping of roots by the bilinear transform, and the
 * rounded coefficient texts that must parse back to the applied filter.
 */
#include "base/error.h"
#include "dsp/coefficient_parser.h"
#include "dsp/digital_filter.h"
#include "dsp/pole_zero.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace sorvane {
namespace {

constexpr double sqrt2 = std::numbers::sqrt2;

// Largest difference relative to the largest coefficient; names the first
// index that is off by more than tol.
::testing::AssertionResult coefficients_near(const std::vector<double>& got,
                                             const std::vector<double>& want, double tol)
{
    // The sizes are compared first because the loop below indexes both vectors with the same i.
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
               << "size " << got.size() << ", expected " << want.size();
    // One scale serves the whole vector: for {1, 1000} and a tol of 1e-12, each entry may be off
    // by 1e-9, the small one included. If the wanted coefficients are all zero the scale stays 0
    // and only exact zeros pass.
    double scale = 0.0;
    for (double w : want)
        scale = std::max(scale, std::abs(w));
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::abs(got[i] - want[i]) > tol * scale)
            return ::testing::AssertionFailure()
                   << "index " << i << ": " << got[i] << ", expected " << want[i];
    return ::testing::AssertionSuccess();
}

// A root with a positive imaginary part stands for itself and its conjugate, and the multiplicity
// then counts pairs. So (s^2 + 1)^2 is written as the single group {{0, 1}, 2}, although it has
// four roots.
struct RoundTripCase {
    const char* name;
    AnalogFilter h;
    std::vector<RootGroup> zeros;  // expected groups, in the form's order
    std::vector<RootGroup> poles;
};

// Roots of s^4 + 2.6131 s^3 + 3.4142 s^2 + 2.6131 s + 1 (Butterworth, wc = 1).
const Complex bw_a{-std::cos(std::numbers::pi / 8), std::sin(std::numbers::pi / 8)};
// These two constants are computed at start-up, and the table below copies them. They have to stay
// above it in this file, because objects of one file are initialized in the order of their
// definitions.
const Complex bw_b{-std::sin(std::numbers::pi / 8), std::cos(std::numbers::pi / 8)};
// Equal to 2 (cos(pi/8) + sin(pi/8)), the sum of the s terms of the two quadratic factors, one for
// each pair.
constexpr double bw_c1 = 2.6131259297527530557;
// Equal to 2 + sqrt(2): each factor adds its constant 1, and the product of the two s terms is 4
// cos(pi/8) sin(pi/8) = sqrt(2).
constexpr double bw_c2 = 3.4142135623730950488;

// Where a row has several groups they stand by ascending real part, as the comparison goes index
// by index: -2 comes before the pair -1 ± 2j. The scaled quadruple root is 2 (s + 2)^4 = 2, 16,
// 48, 64, 32, and the repeated pair is (s^2 - 2s + 5)^2. The spread row puts roots at -1e6, -1 and
// -0.01 in one polynomial, so a finder that loses the small ones next to the large one fails here.
const std::vector<RoundTripCase> round_trip_cases = {
    {"first_order", {{1}, {1, 1}}, {}, {{{-1, 0}, 1}}},
    {"band_stop", {{1, 0, 1}, {1, 0.1, 1}},
     {{{0, 1}, 1}}, {{{-0.05, std::sqrt(1 - 0.0025)}, 1}}},
    {"band_pass", {{1, 0}, {1, 0.1, 1}},
     {{{0, 0}, 1}}, {{{-0.05, std::sqrt(1 - 0.0025)}, 1}}},
    {"double_real", {{1}, {1, 2, 1}}, {}, {{{-1, 0}, 2}}},
    {"triple_real", {{1}, {1, 3, 3, 1}}, {}, {{{-1, 0}, 3}}},
    {"quadruple_real_scaled", {{16}, {2, 16, 48, 64, 32}}, {}, {{{-2, 0}, 4}}},
    {"double_imaginary_pair", {{1, 0, 2, 0, 1}, {1, 4, 6, 4, 1}},
     {{{0, 1}, 2}}, {{{-1, 0}, 4}}},
    {"triple_zero_at_origin", {{1, 0, 0, 0}, {1, 3, 3, 1}}, {{{0, 0}, 3}}, {{{-1, 0}, 3}}},
    {"leading_zeros_dropped", {{0, 0, 3}, {0, 1, 1}}, {}, {{{-1, 0}, 1}}},
    {"butterworth_4", {{1}, {1, bw_c1, bw_c2, bw_c1, 1}}, {}, {{bw_a, 1}, {bw_b, 1}}},
    {"real_and_pair", {{1, -3}, {1, 4, 9, 10}}, {{{3, 0}, 1}}, {{{-2, 0}, 1}, {{-1, 2}, 1}}},
    {"repeated_pair_unstable", {{1}, {1, -4, 14, -20, 25}}, {}, {{{1, 2}, 2}}},
    {"spread_roots", {{1e3, 0}, {1, 1000001.01, 1010000.01, 1e4}},
     {{{0, 0}, 1}}, {{{-1e6, 0}, 1}, {{-1, 0}, 1}, {{-0.01, 0}, 1}}},
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Each row is checked in both directions: factoring must give the expected groups, and expanding
// the groups found must give back the coefficients.
TEST_P(RoundTrip, GroupsRootsAndExpandsBackToTheCoefficients)
{
    const RoundTripCase& c = GetParam();
    const PoleZeroForm form = to_pole_zero(c.h);
    for (RootKind kind : {RootKind::zero, RootKind::pole}) {
        const auto& want = kind == RootKind::zero ? c.zeros : c.poles;
        const RootPolynomial& side = form.side(kind);
        SCOPED_TRACE(kind == RootKind::zero ? "zeros" : "poles");
        // A fatal check, since the loop indexes side.roots by the length of want.
        ASSERT_EQ(side.roots.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(side.roots[i].multiplicity, want[i].multiplicity) << "group " << i;
            EXPECT_EQ(side.roots[i].is_pair(), want[i].is_pair()) << "group " << i;
            // A repeated root of order m is only known to eps^(1/m).
            const double tol = std::max(1e-9, std::pow(1e3 * std::numeric_limits<double>::epsilon(),
                                                       1.0 / want[i].multiplicity)) *
                               std::max(1.0, std::abs(want[i].value));
            // With tol as computed above, a simple root must agree to 1e-9, a triple one to about
            // 6e-5 and a quadruple one to about 7e-4. The last factor makes this relative for
            // roots larger than 1 in magnitude, so the quadruple root at -2 is allowed about
            // 1.4e-3.
            EXPECT_NEAR(side.roots[i].value.real(), want[i].value.real(), tol) << "group " << i;
            EXPECT_NEAR(side.roots[i].value.imag(), want[i].value.imag(), tol) << "group " << i;
        }
        // The typed coefficients are kept, and the roots expand back to them.
        const std::vector<double> typed = kind == RootKind::zero ? c.h.num : c.h.den;
        // Leading zeros are cut from the expectation as the form cuts them: {0, 1, 1} becomes {1,
        // 1}. Each row has a nonzero coefficient on both sides, which trimmed.front() below
        // depends on.
        std::vector<double> trimmed(std::find_if(typed.begin(), typed.end(),
                                                 [](double x) { return x != 0.0; }),
                                    typed.end());
        // Compared exactly: the form has to carry the typed numbers and not a product recomputed
        // from the roots, which would differ in the last digits.
        EXPECT_EQ(side.coefficients, trimmed);
        // Far tighter than the tolerance on the single roots. The errors of a repeated root's
        // members cancel in the product, so the coefficients return to 1e-12 even where the root
        // itself is known to three digits.
        EXPECT_TRUE(coefficients_near(expand_roots(side.roots, trimmed.front()), trimmed, 1e-12));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, ::testing::ValuesIn(round_trip_cases),
                         [](const ::testing::TestParamInfo<RoundTripCase>& case_info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs the names to be unique, so new rows must be named
                             // accordingly.
                             return std::string(case_info.param.name);
                         });

TEST(PoleZeroForm, ImaginaryAndZeroRootsExpandToExactCoefficients)
{
    EXPECT_EQ(expand_roots({{{0, 3}, 1}}, 1.0), (std::vector<double>{1, 0, 9}));
    // The polynomial is 2 s^2 (s + 0.5) = 2 s^3 + s^2; the roots at the origin must leave true
    // zeros as the last two coefficients.
    EXPECT_EQ(expand_roots({{{0, 0}, 2}, {{-0.5, 0}, 1}}, 2.0), (std::vector<double>{2, 1, 0, 0}));
    EXPECT_EQ(expand_roots({{{0, 1}, 2}}, 1.0), (std::vector<double>{1, 0, 2, 0, 1}));
    // The band-stop zeros found by the root finder land exactly on the axis.
    const PoleZeroForm form = to_pole_zero({{1, 0, 1}, {1, 0.1, 1}});
    // A real part left over from rounding would come back as an s coefficient of -2 Re, and the
    // zero would no longer lie on the frequency axis.
    EXPECT_EQ(form.num.roots[0].value.real(), 0.0);
    EXPECT_EQ(expand_roots(form.num.roots, 1.0)[1], 0.0);
}

TEST(PoleZeroForm, CoefficientTextsReadBackToTheSameNumbers)
{
    // Chosen to strain the text: 0.1 + 0.2 needs 17 digits, the neighbour of 1.0 differs from it
    // in the last bit alone, and the others reach from 1e-300 to 1e23.
    const std::vector<double> values = {1, 0.1 + 0.2, 1.0 / 3.0, -2.5e-300, 6.02214076e23, 1e5,
                                        -0.0, 123456789.125, std::nextafter(1.0, 2.0)};
    const std::string text = coefficients_text(values);
    EXPECT_EQ(text.substr(0, 25), "[1, 0.30000000000000004, ");
    const std::vector<double> back = parse_coefficients(text);
    ASSERT_EQ(back.size(), values.size());
    // An exact comparison, although -0.0 and 0.0 count as equal here.
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(back[i], values[i]) << "index " << i << " from " << text;
}

TEST(PoleZeroForm, RejectsDenominatorOfZerosAndKeepsZeroNumerator)
{
    EXPECT_THROW((void)to_pole_zero({{1}, {0, 0}}), Error);
    // H = 0 is a valid form with an empty list of zeros and the single coefficient 0. No scaling
    // can give it a gain, hence the refusal to add a zero to it below.
    const PoleZeroForm zero = to_pole_zero({{0}, {1, 1}});
    EXPECT_TRUE(zero.num.roots.empty());
    EXPECT_EQ(zero.num.coefficients, std::vector<double>{0});
    EXPECT_THROW((void)add_root(zero, RootKind::zero, {-1, 0}), Error);
    // Poles of H = 0 can still be edited; the numerator stays 0.
    const RootEdit moved = move_root(zero, {RootKind::pole, 0}, {-3, 0}, false);
    EXPECT_EQ(to_filter(moved.form).num, std::vector<double>{0});
    EXPECT_EQ(to_filter(moved.form).den, (std::vector<double>{1, 3}));
}

// --- conjugate locking and leaving the axis ---------------------------------

TEST(PoleZeroEdits, APairMovesWithItsConjugate)
{
    const PoleZeroForm form = to_pole_zero({{1}, {1, 0.1, 1}});
    // Dropping the pole at either member's position gives the same result: the group is stored
    // with the positive imaginary part, and all_roots lists the upper root first.
    for (Complex to : {Complex{-0.3, 2.0}, Complex{-0.3, -2.0}}) {
        const RootEdit edit = move_root(form, {RootKind::pole, 0}, to, false);
        const std::vector<Complex> roots = all_roots(edit.form.den);
        ASSERT_EQ(roots.size(), 2u);
        EXPECT_EQ(roots[0], Complex(-0.3, 2.0));
        EXPECT_EQ(roots[1], Complex(-0.3, -2.0));
        // (s + 0.3)^2 + 4, scaled to keep H(0) = 1.
        EXPECT_TRUE(coefficients_near(edit.form.den.coefficients, {1 / 4.09, 0.6 / 4.09, 1}, 1e-15));
        EXPECT_EQ(edit.root, (RootRef{RootKind::pole, 0}));
    }
}

TEST(PoleZeroEdits, APairMeetingTheAxisBecomesADoubleRealRoot)
{
    const PoleZeroForm form = to_pole_zero({{1}, {1, 0.1, 1}});
    // On the axis the two conjugates coincide, so the degree stays 2 as one group of multiplicity
    // 2. (s + 2)^2 divided by 4 gives 0.25, 1, 1, which keeps H(0) = 1 and is exact in binary.
    const RootEdit edit = move_root(form, {RootKind::pole, 0}, {-2, 0}, false);
    ASSERT_EQ(edit.form.den.roots.size(), 1u);
    EXPECT_EQ(edit.form.den.roots[0], (RootGroup{{-2, 0}, 2}));
    EXPECT_EQ(edit.form.den.coefficients, (std::vector<double>{0.25, 1, 1}));
}

// Each row moves pole group 0 to -1 + 0.5j, and leave_axis tells whether a real root may follow
// off the real axis.
struct AxisCase {
    const char* name;
    AnalogFilter h;
    bool leave_axis;
    std::vector<RootGroup> poles_after;
};

class LeavingTheAxis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(LeavingTheAxis, FollowsTheRule)
{
    const AxisCase& c = GetParam();
    const PoleZeroForm form = to_pole_zero(c.h);
    const RootEdit edit = move_root(form, {RootKind::pole, 0}, {-1, 0.5}, c.leave_axis);
    ASSERT_EQ(edit.form.den.roots.size(), c.poles_after.size());
    for (std::size_t i = 0; i < c.poles_after.size(); ++i) {
        EXPECT_EQ(edit.form.den.roots[i].multiplicity, c.poles_after[i].multiplicity);
        EXPECT_NEAR(std::abs(edit.form.den.roots[i].value - c.poles_after[i].value), 0.0, 1e-12);
    }
    // Counts a pair as two roots, so the polynomial must have one more coefficient than the summed
    // degree. The single real root that gains a mirror goes from two coefficients to three.
    int degree = 0;
    for (const RootGroup& g : c.poles_after)
        degree += g.degree();
    EXPECT_EQ(edit.form.den.coefficients.size(), static_cast<std::size_t>(degree) + 1);
    // The returned reference must point at the root that was moved, even if other groups were
    // placed before it. In the triple case that is index 1, behind the root left at -2. The second
    // value is for the row that stays on the axis.
    EXPECT_TRUE(edit.form.den.roots[edit.root.index].value == Complex(-1, 0.5) ||
                edit.form.den.roots[edit.root.index].value == Complex(-1, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LeavingTheAxis,
    ::testing::Values(
        AxisCase{"real_root_without_shift_stays_real", {{1}, {1, 2}}, false, {{{-1, 0}, 1}}},
        AxisCase{"single_real_root_gains_its_mirror", {{1}, {1, 2}}, true, {{{-1, 0.5}, 1}}},
        AxisCase{"double_real_root_leaves_as_a_pair", {{1}, {1, 4, 4}}, true, {{{-1, 0.5}, 1}}},
        AxisCase{"triple_real_root_leaves_one_behind", {{1}, {1, 6, 12, 8}}, true,
                 {{{-2, 0}, 1}, {{-1, 0.5}, 1}}}),
    [](const ::testing::TestParamInfo<AxisCase>& case_info) { return std::string(case_info.param.name); });

TEST(PoleZeroEdits, LandingOnAnEqualRootMerges)
{
    PoleZeroForm form = to_pole_zero({{1}, {1}});
    form = add_root(form, RootKind::pole, {-1, 0}).form;
    form = add_root(form, RootKind::pole, {-2, 0}).form;
    // Group 1 is the pole at -2 added last. Moved onto -1 it disappears as a group of its own, and
    // the returned reference names the group it joined.
    const RootEdit edit = move_root(form, {RootKind::pole, 1}, {-1, 0}, false);
    ASSERT_EQ(edit.form.den.roots.size(), 1u);
    EXPECT_EQ(edit.form.den.roots[0], (RootGroup{{-1, 0}, 2}));
    EXPECT_EQ(edit.root, (RootRef{RootKind::pole, 0}));
    const RootEdit added = add_root(edit.form, RootKind::pole, {-1, 0});
    EXPECT_EQ(added.form.den.roots[0].multiplicity, 3);
}

TEST(PoleZeroEdits, AddAndRemoveRealRootsAndPairs)
{
    const PoleZeroForm form = to_pole_zero({{1}, {1}});
    // The position is given in the lower half-plane and stored as -1 + 2j. The polynomial s^2 + 2s
    // + 5 is divided by 5, so that the constant term stays 1 and the DC gain does not change.
    const RootEdit pair = add_root(form, RootKind::pole, {-1, -2});
    EXPECT_EQ(pair.form.den.roots, (std::vector<RootGroup>{{{-1, 2}, 1}}));
    EXPECT_EQ(pair.form.den.coefficients, (std::vector<double>{0.2, 0.4, 1}));
    const RootEdit zero = add_root(pair.form, RootKind::zero, {-4, 0});
    EXPECT_EQ(zero.form.num.coefficients, (std::vector<double>{0.25, 1}));
    const RootEdit removed = remove_root(zero.form, {RootKind::zero, 0});
    EXPECT_TRUE(removed.removed);
    EXPECT_EQ(removed.form.num.coefficients, std::vector<double>{1});
    // Removing a member of a double root lowers the multiplicity and leaves the group in place, so
    // removed is false.
    const RootEdit one_of_two = remove_root(to_pole_zero({{1}, {1, 2, 1}}), {RootKind::pole, 0});
    EXPECT_FALSE(one_of_two.removed);
    EXPECT_TRUE(coefficients_near(one_of_two.form.den.coefficients, {1, 1}, 1e-14));
}

TEST(PoleZeroEdits, RefusesAnImproperH)
{
    // s / (s + 1) has as many zeros as poles, so one more zero or one pole fewer would make the
    // numerator's degree the higher one. Letting the zero leave the axis has the same effect, as
    // it turns into a pair.
    const PoleZeroForm form = to_pole_zero({{1, 0}, {1, 1}});
    EXPECT_THROW((void)add_root(form, RootKind::zero, {-2, 0}), Error);
    EXPECT_THROW((void)remove_root(form, {RootKind::pole, 0}), Error);
    EXPECT_THROW((void)move_root(form, {RootKind::zero, 0}, {-1, 1}, true), Error);
    // Without leaving the axis the same zero moves freely.
    EXPECT_NO_THROW((void)move_root(form, {RootKind::zero, 0}, {-1, 1}, false));
}

// --- gain preservation ---------------------------------------------------------

struct GainCase {
    const char* name;
    AnalogFilter h;
    RootRef root;
    Complex to;
    bool dc_kept;  // false: the high-frequency gain num[0] / den[0] is kept
};

class GainPreservation : public ::testing::TestWithParam<GainCase> {};

TEST_P(GainPreservation, KeepsTheAnchorAndTheOtherBox)
{
    // The moves are made with leave_axis set, so a real root with a complex target becomes a pair
    // and the polynomial grows by one degree.
    const GainCase& c = GetParam();
    const PoleZeroForm form = to_pole_zero(c.h);
    const RootEdit edit = move_root(form, c.root, c.to, true);
    const AnalogFilter before = to_filter(form);
    const AnalogFilter after = to_filter(edit.form);
    // The DC gain is the ratio of the last coefficients. It cannot serve as the anchor when a root
    // lies at s = 0 before or after the move, as the ratio would be zero or infinite; then the
    // ratio of the leading coefficients is held.
    if (c.dc_kept)
        EXPECT_NEAR(after.num.back() / after.den.back(), before.num.back() / before.den.back(), 1e-14);
    else
        EXPECT_NEAR(after.num.front() / after.den.front(), before.num.front() / before.den.front(),
                    1e-14);
    const bool moved_zero = c.root.kind == RootKind::zero;
    // Compared exactly: the correction of the gain goes into the polynomial that was edited, and
    // the other one keeps its typed numbers.
    EXPECT_EQ(moved_zero ? after.den : after.num, moved_zero ? before.den : before.num);
    const auto& side = moved_zero ? edit.form.num : edit.form.den;
    EXPECT_TRUE(coefficients_near(side.coefficients,
                                  expand_roots(side.roots, side.coefficients.front()), 1e-14));
}

INSTANTIATE_TEST_SUITE_P(
    Table, GainPreservation,
    ::testing::Values(
        GainCase{"low_pass_pole_pair", {{2}, {1, 0.1, 1}}, {RootKind::pole, 0}, {-3, 5}, true},
        GainCase{"band_stop_zero_pair", {{1, 0, 1}, {1, 0.1, 1}}, {RootKind::zero, 0}, {-0.2, 1.5}, true},
        GainCase{"real_zero_onto_the_origin", {{1, 1}, {1, 3, 2}}, {RootKind::zero, 0}, {0, 0}, false},
        GainCase{"band_pass_pole_dc_is_zero", {{1, 0}, {1, 0.1, 1}}, {RootKind::pole, 0}, {-1, 1}, false},
        GainCase{"band_pass_zero_leaves_origin", {{3, 0}, {1, 0.1, 1}}, {RootKind::zero, 0}, {-0.5, 0}, false},
        GainCase{"integrator_pole", {{5}, {1, 0}}, {RootKind::pole, 0}, {-2, 0}, false},
        GainCase{"negative_dc_gain", {{-4, -8}, {1, 6, 8}}, {RootKind::pole, 1}, {-7, 1}, true}),
    [](const ::testing::TestParamInfo<GainCase>& case_info) { return std::string(case_info.param.name); });

// --- facts for hovering -------------------------------------------------------

TEST(RootFacts, SecondOrderClosedForms)
{
    const double zeta = 0.05;
    const RootGroup pair{{-zeta, std::sqrt(1 - zeta * zeta)}, 1};
    const RootFacts pole = root_facts(pair, RootKind::pole);
    EXPECT_NEAR(pole.natural_rad_s, 1.0, 1e-15);
    EXPECT_NEAR(pole.natural_hz, 1 / (2 * std::numbers::pi), 1e-15);
    EXPECT_NEAR(pole.damping, zeta, 1e-15);
    ASSERT_TRUE(pole.has_resonance);
    // The peak lies slightly below the natural frequency: for zeta = 0.05 at sqrt(0.995) = 0.9975
    // rad/s, with a height of about 10.01 or 20 dB.
    EXPECT_NEAR(pole.resonance_rad_s, std::sqrt(1 - 2 * zeta * zeta), 1e-15);
    EXPECT_NEAR(pole.resonance_db, 20 * std::log10(1 / (2 * zeta * std::sqrt(1 - zeta * zeta))), 1e-12);
    EXPECT_NEAR(root_facts(pair, RootKind::zero).resonance_db, -pole.resonance_db, 1e-12);
    // Mirrored into the right half-plane: the same peak, negative damping.
    const RootFacts unstable = root_facts({std::conj(-pair.value), 1}, RootKind::pole);
    EXPECT_NEAR(unstable.damping, -zeta, 1e-15);
    EXPECT_NEAR(unstable.resonance_db, pole.resonance_db, 1e-12);
    // No peak from 1/sqrt(2) on; none for a real root.
    EXPECT_TRUE(root_facts({{-1, 1.0001}, 1}, RootKind::pole).has_resonance);
    // A peak exists only while the imaginary part is larger than the real part, as the squared
    // resonance frequency is im^2 - re^2. At equal parts the damping is 1/sqrt(2).
    EXPECT_FALSE(root_facts({{-1, 0.9999}, 1}, RootKind::pole).has_resonance);
    const RootFacts real = root_facts({{-4, 0}, 2}, RootKind::pole);
    EXPECT_EQ(real.damping, 1.0);
    EXPECT_FALSE(real.has_resonance);
    // A root at the origin has a natural frequency of 0, so its damping would be 0 / 0.
    EXPECT_TRUE(std::isnan(root_facts({{0, 0}, 1}, RootKind::zero).damping));
    const RootFacts notch = root_facts({{0, 2}, 1}, RootKind::zero);
    EXPECT_EQ(notch.resonance_rad_s, 2.0);
    EXPECT_EQ(notch.resonance_db, -std::numeric_limits<double>::infinity());
}

TEST(RootFacts, HoverTextNamesTheRoot)
{
    EXPECT_EQ(describe_root({{-0.05, 0.99876}, 2}, RootKind::pole),
              "Pole pair ×2: s = -0.05 ± j0.9988 rad/s\n"
              "ωn = 1 rad/s = 0.1592 Hz, ζ = 0.05\n"
              "Peak at 0.9975 rad/s = 0.1588 Hz: +20 dB");
    EXPECT_EQ(describe_root({{0, 1}, 1}, RootKind::zero),
              "Zero pair: s = ± j1 rad/s\nωn = 1 rad/s = 0.1592 Hz, ζ = 0\n"
              "Dip at 1 rad/s = 0.1592 Hz: a perfect notch");
    EXPECT_EQ(describe_root({{2, 0}, 1}, RootKind::pole),
              "Pole: s = 2 rad/s\nωn = 2 rad/s = 0.3183 Hz, ζ = -1\nUnstable: right half-plane");
}

// --- the z-plane --------------------------------------------------------------

// The mapped roots expand to the polynomials of the transformed filter.
TEST(DigitalRoots, AgreeWithTheBilinearTransform)
{
    const double fs = 44100.0;
    const double wc = 2 * std::numbers::pi * 1000.0;
    const AnalogFilter cases[] = {
        {{1}, {1, 1}},
        {{1, 0, 1}, {1, 0.1, 1}},
        {{wc * wc * wc * wc},
         {1, bw_c1 * wc, bw_c2 * wc * wc, bw_c1 * wc * wc * wc, wc * wc * wc * wc}},
        {{2, 0, 0}, {1, 3 * wc, 3 * wc * wc, wc * wc * wc}},
    };
    // The second design frequency changes the constant k, so agreement at both shows that filter
    // and roots use the same k.
    for (double f_design : {1.0, 1000.0}) {
        const double k = bilinear_constant(fs, f_design);
        for (const AnalogFilter& h : cases) {
            const DigitalFilter d = bilinear(h, k);
            const DigitalRoots roots = digital_roots(to_pole_zero(h), k);
            std::vector<double> b = d.b;
            // The roots say nothing about the gain, so b is divided by its first coefficient
            // before it is compared with a product whose lead is 1. The denominator d.a already
            // begins with 1.
            const double b0 = b.front();
            for (double& x : b)
                x /= b0;
            SCOPED_TRACE(h.den.size());
            EXPECT_TRUE(coefficients_near(expand_roots(roots.poles, 1.0), d.a, 1e-9));
            EXPECT_TRUE(coefficients_near(expand_roots(roots.zeros, 1.0), b, 1e-9));
        }
    }
    // H = 1/(s + 1) has no finite zero. The transform puts the missing one at z = -1, which makes
    // the number of zeros equal to that of the poles.
    EXPECT_EQ(digital_roots(to_pole_zero({{1}, {1, 1}}), 2.0).zeros,
              (std::vector<RootGroup>{{{-1, 0}, 1}}));
    const DigitalRoots improper = digital_roots(to_pole_zero({{1, 0, 0}, {1, 1}}), 2.0);
    EXPECT_TRUE(improper.poles.empty() && improper.zeros.empty());
}

// After a drag the boxes hold a monic denominator and 8 significant digits,
// and reading the boxes back gives exactly the filter that is applied; H
// itself moves by no more than the rounding.
TEST(BoxedFilter, MonicEightDigitsAndExactlyWhatIsApplied)
{
    struct Case {
        const char* name;
        AnalogFilter edited;
        const char* num;
        const char* den;
    };
    const double w = 2 * std::numbers::pi * 100.0;
    const Case cases[] = {
        {"scaled second order", {{3 * w * w}, {3, 3 * 2 * 0.5 * w, 3 * w * w}}, "[394784.18]",
         "[1, 628.31853, 394784.18]"},
        {"expanded roots with long digits", {{1.0 / 3.0, 0}, {0.5, 0.1234567890123, 2.0 / 3.0}},
         "[0.66666667, 0]", "[1, 0.24691358, 1.3333333]"},
        {"already monic and short", {{1}, {1, 1}}, "[1]", "[1, 1]"},
        {"negative lead", {{1}, {-2, -4}}, "[-0.5]", "[1, 2]"},
        {"zero coefficients stay zero", {{-0.0, 2}, {1, 0, 4}}, "[0, 2]", "[1, 0, 4]"},
        {"large and small", {{1e-9}, {1, 1.23456789e7, 9.87654321e12}}, "[1e-09]", "[1, 12345679, 9.8765432e+12]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoxedFilter b = boxed_filter(c.edited);
        EXPECT_EQ(b.numerator_text, c.num);
        EXPECT_EQ(b.denominator_text, c.den);
        EXPECT_EQ(b.filter.den.front(), 1.0);
        // Exact equality is the point here: a filter kept at full precision beside rounded texts
        // would differ from what is read back from the boxes.
        EXPECT_EQ(b.filter.num, parse_coefficients(b.numerator_text));
        EXPECT_EQ(b.filter.den, parse_coefficients(b.denominator_text));
        for (const double f : {0.0, 10.0, 100.0, 1000.0}) {
            const std::vector<double> at{f};
            const Complex before = frequency_response_hz(c.edited, at)[0];
            const Complex after = frequency_response_hz(b.filter, at)[0];
            // The small absolute term covers a response of exactly 0, as the second row has at 0
            // Hz, where the relative part of the bound vanishes.
            EXPECT_NEAR(std::abs(after), std::abs(before), 1e-7 * std::abs(before) + 1e-300) << f << " Hz";
        }
    }
    EXPECT_THROW((void)boxed_filter({{1}, {0, 0}}), Error);
}

}  // namespace
}  // namespace sorvane
