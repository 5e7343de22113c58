// The pole-zero editor's drag and its digital roots, without a window.

#include "app/pole_zero/digital_roots_cache.h"
#include "app/pole_zero/root_drag.h"
#include "dsp/digital_filter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvane {
namespace {

// -4 to 4 on both axes over 800 x 800 pixels: 100 pixels per unit, the
// origin at pixel (400, 400), the real axis on row 400.
PlaneMap square_map()
{
    // Pixel rows grow downwards, so j2 lies on row 200 and -j2 on row 600; the pole at -0.5 + j2
    // is at pixel (350, 200).
    return {-4.0, 4.0, -4.0, 4.0, 0.0, 800.0, 800.0, 800.0};
}

// The tolerance is a distance in the s plane, not in pixels: at 0.01 per pixel the default 1e-9 is
// a ten-millionth of a pixel, enough for rounding errors and nothing more.
bool near(Complex a, Complex b, double tol = 1e-9)
{
    return std::abs(a - b) <= tol;
}

// H = 1 / (s^2 + s + 4.25): one pole pair at -0.5 ± j2.
PoleZeroForm pole_pair()
{
    // Coefficients run from the highest power down. The pair becomes one root group held by its
    // upper member, so den.roots has a single entry, index 0.
    return to_pole_zero({{4.25}, {1, 1, 4.25}});
}

// H = (s + 1) / ((s + 2)(s + 3)): a real zero and two real poles.
PoleZeroForm real_roots()
{
    return to_pole_zero({{1, 1}, {1, 5, 6}});
}

// Looks the pole up by value, so that no test has to assume the order in which to_pole_zero lists
// the roots. A miss marks the test as failed and goes on with index 0, because the ASSERT macros
// return without a value and do not compile in a function that returns one.
std::size_t index_of_pole(const PoleZeroForm& form, Complex value)
{
    for (std::size_t i = 0; i < form.den.roots.size(); ++i)
        if (near(form.den.roots[i].value, value))
            return i;
    ADD_FAILURE() << "no pole at " << value;
    return 0;
}

TEST(PlaneMap, MapsLikeTheAxesAndBack)
{
    const PlaneMap map = square_map();
    EXPECT_EQ(map.to_pixel({0, 0}), (Pixel{400, 400}));
    // Up on screen is up in jw.
    EXPECT_LT(map.to_pixel({0, 1}).y, map.to_pixel({0, 0}).y);
    EXPECT_NEAR(map.x_per_px(), 0.01, 1e-15);
    EXPECT_NEAR(map.y_per_px(), 0.01, 1e-15);
    // to_plane has to undo to_pixel, or a dragged root would drift from the pointer: -3.7 + j1.25
    // goes to pixel (30, 275) and back.
    for (const Complex s : {Complex{-3.7, 1.25}, Complex{2, -0.5}, Complex{0, 0}})
        EXPECT_TRUE(near(map.to_plane(map.to_pixel(s)), s, 1e-12)) << s;
}

TEST(RootNear, FindsEitherMemberOfAPairWithinThePickRadius)
{
    const PoleZeroForm form = pole_pair();
    const PlaneMap map = square_map();
    const Pixel upper = map.to_pixel({-0.5, 2});
    const Pixel lower = map.to_pixel({-0.5, -2});
    // The members lie at (350, 200) and (350, 600). An offset of 6 pixels both ways is sqrt(72),
    // about 8.5 pixels, and still has to hit; the origin is about 206 pixels from either member.
    struct Case {
        Pixel at;
        bool found;
    } cases[] = {
        {upper, true},
        {{lower.x + 6, lower.y + 6}, true},                    // 8.5 px away
        {{upper.x + pick_radius_px + 0.5, upper.y}, false},    // just beyond the radius
        {map.to_pixel({0, 0}), false},
    };
    for (const Case& c : cases) {
        const std::optional<RootRef> root = root_near(form, map, c.at);
        EXPECT_EQ(root.has_value(), c.found) << c.at.x << ", " << c.at.y;
        // Both members give the same reference, since the pair is one group: a hit on the lower
        // one is pole 0 as well.
        if (root) {
            EXPECT_EQ(*root, (RootRef{RootKind::pole, 0}));
        }
    }
}

TEST(RootNear, TheNearestRootWins)
{
    const PoleZeroForm form = real_roots();   // zero -1, poles -2 and -3
    const PlaneMap map = square_map();
    // -1.96 is column 204: 4 pixels from the pole at -2, 96 from the zero at -1 and 104 from the
    // pole at -3.
    const std::optional<RootRef> root = root_near(form, map, {map.to_pixel({-1.96, 0}).x, 400});
    ASSERT_TRUE(root);
    EXPECT_EQ(root->kind, RootKind::pole);
    EXPECT_TRUE(near(form.den.roots[root->index].value, {-2, 0}));
}

TEST(RootDrag, APairGrabbedByItsLowerMemberFollowsThePointerWithItsConjugate)
{
    const PoleZeroForm form = pole_pair();
    const PlaneMap map = square_map();
    RootDrag drag;
    const Pixel lower = map.to_pixel({-0.5, -2});
    // Pressed 3 pixels right of the lower member: the offset is kept.
    ASSERT_TRUE(drag.press(form, map, {lower.x + 3, lower.y}));
    // The press was at (353, 600) and the pointer goes to (253, 650), so the lower member moves by
    // -1 - j0.5, from -0.5 - j2 to -1.5 - j2.5. If the root jumped to the pointer instead, its
    // real part would be -1.47.
    const std::optional<RootEdit> edit = drag.move(map, {lower.x + 3 - 100, lower.y + 50}, false);
    ASSERT_TRUE(edit);
    ASSERT_EQ(edit->form.den.roots.size(), 1u);
    const RootGroup& pair = edit->form.den.roots[0];
    EXPECT_TRUE(pair.is_pair());
    // The lower member went 1 left and 0.5 down; the pair is held by its upper member.
    EXPECT_TRUE(near(pair.value, {-1.5, 2.5})) << pair.value;
    EXPECT_EQ(edit->form.num.coefficients, form.num.coefficients);   // the other box keeps its text
}

TEST(RootDrag, APairNearTheRealAxisLandsOnIt)
{
    // The snap distance itself still lands; one pixel more does not.
    struct Case {
        double px_from_axis;
        bool lands;
    } cases[] = {{0.0, true}, {RootDrag::axis_snap_px, true}, {RootDrag::axis_snap_px + 1.0, false}, {30.0, false}};
    const PlaneMap map = square_map();
    for (const Case& c : cases) {
        RootDrag drag;
        const PoleZeroForm form = pole_pair();
        // Pressed exactly on the upper member, so there is no offset to keep and the row of the
        // next move is the row of the root itself.
        ASSERT_TRUE(drag.press(form, map, map.to_pixel({-0.5, 2})));
        const std::optional<RootEdit> edit = drag.move(map, {350, 400 - c.px_from_axis}, false);
        ASSERT_TRUE(edit);
        // A pair that has landed is held as real roots, so its first group is no longer a pair.
        const bool on_axis = !edit->form.den.roots.empty() && !edit->form.den.roots[0].is_pair();
        EXPECT_EQ(on_axis, c.lands) << c.px_from_axis << " px from the axis";
        // Three coefficients mean degree 2: the landed pair has to leave two real roots behind,
        // not one, or the filter would lose an order.
        EXPECT_EQ(edit->form.den.coefficients.size(), 3u);   // second order either way
    }
}

TEST(RootDrag, ARealRootLeavesTheAxisOnlyWithShiftAndASingleZeroNever)
{
    const PlaneMap map = square_map();
    // Pixel (150, 300), that is -2.5 + j1. Without Shift only the horizontal part may count, so a
    // real root still ends at -2.5.
    const Pixel above{map.to_pixel({-2.5, 0}).x, map.to_pixel({0, 1}).y};
    const AnalogFilter one_pole{{1, 1}, {1, 2}};   // (s + 1) / (s + 2)
    const AnalogFilter two_poles{{1, 1}, {1, 5, 6}};
    // A real root that leaves the axis becomes a pair and raises the degree of its side by one.
    // The poles go from 2 to 3 and the zeros of two_poles from 1 to 2, which its two poles still
    // allow. With one_pole there would be two zeros over one pole, so the zero stays real and only
    // slides along the axis.
    struct Case {
        const AnalogFilter* filter;
        RootKind kind;
        Complex at;
        bool shift;
        std::size_t degree;   // of the edited side afterwards
        bool pair;
    } cases[] = {
        {&two_poles, RootKind::pole, {-2, 0}, false, 2, false},
        {&two_poles, RootKind::pole, {-2, 0}, true, 3, true},    // gains its mirror image
        {&two_poles, RootKind::zero, {-1, 0}, true, 2, true},
        {&one_pole, RootKind::zero, {-1, 0}, true, 1, false},    // would give more zeros than poles
    };
    for (const Case& c : cases) {
        const PoleZeroForm form = to_pole_zero(*c.filter);
        RootDrag drag;
        ASSERT_TRUE(drag.press(form, map, map.to_pixel(c.at)));
        const std::optional<RootEdit> edit = drag.move(map, above, c.shift);
        ASSERT_TRUE(edit);
        // The degree is one less than the number of coefficients. The root is looked up by the
        // index in the edit, which belongs to the edited form, and not by the one it had at the
        // press.
        const RootPolynomial& side = edit->form.side(c.kind);
        EXPECT_EQ(side.coefficients.size() - 1, c.degree);
        EXPECT_EQ(side.roots.at(edit->root.index).is_pair(), c.pair);
        EXPECT_NEAR(side.roots.at(edit->root.index).value.real(), -2.5, 1e-12);
    }
}

// Every frame starts from the form at the press, so going back is exact.
TEST(RootDrag, MovingBackGivesThePressedFormAgain)
{
    const PoleZeroForm form = real_roots();
    const PlaneMap map = square_map();
    RootDrag drag;
    const Pixel at = map.to_pixel({-3, 0});
    ASSERT_TRUE(drag.press(form, map, at));
    ASSERT_TRUE(drag.move(map, {at.x + 40, at.y}, false));
    const std::optional<RootEdit> back = drag.move(map, at, false);
    ASSERT_TRUE(back);
    // Compared without a tolerance: if each move built on the one before, the way to -2.6 and back
    // could leave rounding errors in the coefficients.
    EXPECT_EQ(back->form.den.coefficients, form.den.coefficients);
}

TEST(RootDrag, ReleaseAppliesTheLastMoveAndAClickNothing)
{
    const PoleZeroForm form = real_roots();
    const PlaneMap map = square_map();
    RootDrag drag;
    EXPECT_FALSE(drag.press(form, map, map.to_pixel({1, 1})));   // no root there
    EXPECT_FALSE(drag.active());

    ASSERT_TRUE(drag.press(form, map, map.to_pixel({-3, 0})));
    // Release without a move ends the drag and returns nothing, so a click leaves the filter as it
    // was.
    EXPECT_FALSE(drag.release());   // a click selects only
    EXPECT_FALSE(drag.active());

    ASSERT_TRUE(drag.press(form, map, map.to_pixel({-3, 0})));
    ASSERT_TRUE(drag.move(map, map.to_pixel({-3.5, 0}), false));
    // Only this position counts: the poles are then -2 and -3.25, whose denominator is s^2 + 5.25s
    // + 6.5, with no trace of the stop at -3.5.
    const std::optional<RootEdit> last = drag.move(map, map.to_pixel({-3.25, 0}), false);
    ASSERT_TRUE(last);
    const std::optional<PoleZeroForm> applied = drag.release();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->den.coefficients, last->form.den.coefficients);
    EXPECT_NEAR(applied->den.roots[index_of_pole(*applied, {-3.25, 0})].value.real(), -3.25, 1e-12);
    EXPECT_FALSE(drag.active());
    // A pointer move that comes after the release must not edit anything.
    EXPECT_FALSE(drag.move(map, map.to_pixel({-1, 0}), false));
}

TEST(RootDrag, ArrowKeysMoveByPixelsAndKeepRealRootsOnTheAxisWithoutShift)
{
    const PlaneMap map = square_map();
    PoleZeroForm form = real_roots();
    const RootRef pole{RootKind::pole, index_of_pole(form, {-2, 0})};
    RootDrag drag;

    // A refused nudge must not start a drag either, or a later release would have something to
    // end.
    EXPECT_FALSE(drag.nudge(form, pole, map, 0, 1, false));   // Up, no Shift
    EXPECT_FALSE(drag.active());

    // Form and root are both taken from the edit before, since an index holds only for the form it
    // came with.
    RootRef at = pole;
    for (int i = 0; i < 3; ++i) {
        const std::optional<RootEdit> edit = drag.nudge(form, at, map, 1, 0, false);
        ASSERT_TRUE(edit);
        form = edit->form;
        at = edit->root;
    }
    EXPECT_TRUE(drag.by_keys());
    // Three steps of one pixel, 0.01 each, take the pole from -2 to -1.97.
    EXPECT_NEAR(form.den.roots[at.index].value.real(), -2 + 3 * 0.01, 1e-12);
    // The mouse does not take over a drag of the keys.
    EXPECT_FALSE(drag.move(map, map.to_pixel({-1, 0}), false));
    // Keys have no button to let go, so release is what ends their drag too; it returns the form
    // of the last nudge.
    const std::optional<PoleZeroForm> applied = drag.release();
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->den.coefficients, form.den.coefficients);
}

TEST(RootDrag, TheKeysDoNotTakeOverAMouseDrag)
{
    const PoleZeroForm form = real_roots();
    const PlaneMap map = square_map();
    RootDrag drag;
    ASSERT_TRUE(drag.press(form, map, map.to_pixel({-2, 0})));
    // The press alone keeps the keys out, even before the mouse has moved.
    EXPECT_FALSE(drag.nudge(form, drag.root(), map, 1, 0, false));
    EXPECT_FALSE(drag.by_keys());
}

TEST(RootDrag, ArrowKeysBringAPairWithinHalfAPixelOntoTheAxis)
{
    const PlaneMap map = square_map();
    // A pair 0.004 above the axis: 0.4 pixel.
    const PoleZeroForm form = to_pole_zero({{1}, {1, 2, 1.000016}});
    // Makes sure the form starts as a pair: the roots are -1 ± j0.004, so close together that two
    // real roots here would make the last check pass without any snap.
    ASSERT_TRUE(form.den.roots[0].is_pair());
    RootDrag drag;
    // The step is purely sideways, so the pair reaches the axis by the half-pixel rule (0.005
    // here) and not by being moved down.
    const std::optional<RootEdit> edit = drag.nudge(form, {RootKind::pole, 0}, map, 1, 0, false);
    ASSERT_TRUE(edit);
    EXPECT_FALSE(edit->form.den.roots[edit->root.index].is_pair());
}

TEST(DigitalRootsCache, ComputesOncePerFilterAndSampling)
{
    const AnalogFilter h{{1, 0, 1}, {1, 0.1, 1}};
    const PoleZeroForm form = to_pole_zero(h);
    DigitalRootsCache cache;
    const std::shared_ptr<const DigitalRoots> first = cache.get(h, form, 8000, 1.0);
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.computations(), 1u);
    // Comparing shared pointers compares addresses, so equal values in a new object would not do.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(cache.get(h, form, 8000, 1.0), first);   // the very same data
    EXPECT_EQ(cache.computations(), 1u);

    // The cache may only save work, not change the result: it has to equal a direct computation
    // exactly.
    const DigitalRoots direct = digital_roots(form, bilinear_constant(8000, 1.0));
    EXPECT_EQ(first->poles, direct.poles);
    EXPECT_EQ(first->zeros, direct.zeros);
}

TEST(DigitalRootsCache, AnyChangeOfTheKeyComputesAgain)
{
    const AnalogFilter h{{1, 0, 1}, {1, 0.1, 1}};
    const AnalogFilter other{{1}, {1, 2}};
    // Each case differs from (h, 8000, 1.0) in one part of the key, so a part left out of the
    // comparison shows up under its own name.
    struct Case {
        const char* what;
        const AnalogFilter* filter;
        int sample_rate;
        double design_freq_hz;
    } cases[] = {
        {"another filter", &other, 8000, 1.0},
        {"another sample rate", &h, 44100, 1.0},
        {"another design frequency", &h, 8000, 50.0},
    };
    for (const Case& c : cases) {
        // A new cache for each case starts the count at 0, so 2 stands for one computation before
        // the change and one after it.
        DigitalRootsCache cache;
        const std::shared_ptr<const DigitalRoots> before = cache.get(h, to_pole_zero(h), 8000, 1.0);
        const std::shared_ptr<const DigitalRoots> after =
            cache.get(*c.filter, to_pole_zero(*c.filter), c.sample_rate, c.design_freq_hz);
        EXPECT_EQ(cache.computations(), 2u) << c.what;
        ASSERT_TRUE(after) << c.what;
        // `before` is still held here, so the new data cannot have been given the same address by
        // chance.
        EXPECT_NE(after, before) << c.what;
        const DigitalRoots direct =
            digital_roots(to_pole_zero(*c.filter), bilinear_constant(c.sample_rate, c.design_freq_hz));
        EXPECT_EQ(after->poles, direct.poles) << c.what;
    }
}

TEST(DigitalRootsCache, NothingToMapWithoutAUsableSampling)
{
    const AnalogFilter h{{1}, {1, 1}};
    const PoleZeroForm form = to_pole_zero(h);
    // The design frequency has to lie strictly between 0 and half the sample rate, 4000 for 8000.
    // NaN needs its own case because it compares false with both limits.
    struct Case {
        const char* what;
        std::optional<int> sample_rate;
        double design_freq_hz;
    } cases[] = {
        {"no recording", std::nullopt, 1.0},
        {"design frequency 0", 8000, 0.0},
        {"design frequency at fs/2", 8000, 4000.0},
        {"design frequency NaN", 8000, std::nan("")},
    };
    for (const Case& c : cases) {
        DigitalRootsCache cache;
        EXPECT_FALSE(cache.get(h, form, c.sample_rate, c.design_freq_hz)) << c.what;
        // The refusal comes before any computation, so the counter stays at 0.
        EXPECT_EQ(cache.computations(), 0u) << c.what;
    }
}

}  // namespace
}  // namespace sorvane
