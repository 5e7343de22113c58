// The index of a long curve answers exactly as the scans it stands for, and
// a plot reduced through it gets the same points as without it.
#include "base/buffer_memo.h"
#include "base/float_scan.h"
#include "dsp/curve_index.h"
#include "dsp/curve_reduction.h"
#include "dsp/figure_text.h"
#include "dsp/signal_difference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace sorvane;

namespace {

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Values drawn from a small set, so that ties are common, with NaN and
// infinities among them, and runs of NaN (a gap) now and then.
std::vector<float> awkward_curve(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    const float values[] = {-2.0f, -1.0f, 0.0f, 0.5f, 1.0f, 3.0f, nan_value, inf, -inf};
    std::uniform_int_distribution<int> pick(0, 8);
    std::uniform_int_distribution<int> gap(0, 200);
    std::vector<float> y(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (gap(rng) == 0) {
            for (std::size_t end = std::min(n, k + 40); k < end; ++k)
                y[k] = nan_value;
            if (k == n)
                break;
        }
        y[k] = values[pick(rng)];
    }
    return y;
}

struct Layout {
    std::size_t block;
    std::size_t fanout;
};

std::ostream& operator<<(std::ostream& out, const Layout& l)
{
    return out << "blocks of " << l.block << ", fanout " << l.fanout;
}

class CurveIndexLayouts : public ::testing::TestWithParam<Layout> {};

TEST_P(CurveIndexLayouts, AnswersAsTheScanOfEveryRange)
{
    const auto [block, fanout] = GetParam();
    for (const std::size_t n : {std::size_t{0}, std::size_t{1}, block - 1, block, 5 * block + 3, 200 * block + 7}) {
        const std::vector<float> y = awkward_curve(n, static_cast<unsigned>(n));
        const CurveIndex index(y, block, fanout);
        const FiniteRange whole = finite_min_max(y);
        EXPECT_EQ(index.finite_range().found, whole.found);
        EXPECT_EQ(index.finite_range().lo, whole.lo);
        EXPECT_EQ(index.finite_range().hi, whole.hi);

        std::mt19937 rng(7);
        std::uniform_int_distribution<std::size_t> at(0, n);
        for (int trial = 0; trial < 3000; ++trial) {
            std::size_t begin = at(rng);
            std::size_t end = at(rng);
            if (begin > end)
                std::swap(begin, end);
            const Extremes want = first_extremes(std::span(y).subspan(begin, end - begin));
            const Extremes got = index.first_extremes(y, begin, end);
            ASSERT_EQ(got.lo_index, want.lo_index) << "n " << n << " range " << begin << ".." << end;
            ASSERT_EQ(got.hi_index, want.hi_index) << "n " << n << " range " << begin << ".." << end;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, CurveIndexLayouts,
                         ::testing::Values(Layout{2, 2}, Layout{4, 3}, Layout{16, 8}, Layout{256, 8}));

TEST(CurveIndex, ScansOnlyTheEndsOfALongRange)
{
    // A single extreme deep inside: found through the blocks, at its place.
    std::vector<float> y(1 << 20, 0.25f);
    y[654321] = 9.0f;
    y[123457] = -9.0f;
    const CurveIndex index(y);
    const Extremes e = index.first_extremes(y, 1000, y.size() - 1000);
    EXPECT_EQ(e.hi_index, 654321u - 1000u);
    EXPECT_EQ(e.lo_index, 123457u - 1000u);
}

// A plot of a long curve through its index: the same points as the scan,
// linear and logarithmic axes, whole and zoomed views.
TEST(CurveIndex, ReductionsThroughTheIndexGiveTheSamePoints)
{
    const std::vector<float> y = awkward_curve(300000, 11);
    const CurveIndex index(y, 16, 4);
    struct View {
        double lo, hi;
        std::size_t columns;
    };
    const View views[] = {{0.0, 3e5, 1400}, {-50.0, 2e5, 997}, {12345.5, 12999.0, 300}, {1.0, 3e5, 4000}};
    for (const View& v : views) {
        const Polyline plain = reduce_to_columns(y, 0.0, 1.0, v.lo, v.hi, v.columns);
        const Polyline indexed = reduce_to_columns(y, 0.0, 1.0, v.lo, v.hi, v.columns, &index);
        ASSERT_EQ(plain.x, indexed.x) << v.lo << ".." << v.hi;
        ASSERT_EQ(plain.y.size(), indexed.y.size());
        for (std::size_t i = 0; i < plain.y.size(); ++i)
            ASSERT_TRUE(plain.y[i] == indexed.y[i] || (std::isnan(plain.y[i]) && std::isnan(indexed.y[i]))) << i;
        if (v.lo > 0.0) {
            const Polyline log_plain = reduce_to_log_columns(y, 0.0, 1.0, v.lo, v.hi, v.columns);
            const Polyline log_indexed = reduce_to_log_columns(y, 0.0, 1.0, v.lo, v.hi, v.columns, &index);
            ASSERT_EQ(log_plain.x, log_indexed.x) << v.lo << ".." << v.hi;
            ASSERT_EQ(log_plain.reduced, log_indexed.reduced);
        }
    }
}

TEST(CurveIndex, ShortAndNullBuffersHaveNone)
{
    EXPECT_EQ(curve_index(nullptr), nullptr);
    EXPECT_EQ(curve_index(make_buffer(Samples(curve_index_min_samples - 1, 0.5f))), nullptr);
    const SampleBuffer long_curve = make_buffer(Samples(curve_index_min_samples, 0.5f));
    const auto made = curve_index(long_curve);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->size(), long_curve->size());
    EXPECT_EQ(curve_index(long_curve), made);   // made once, then found
}

// A kept value belongs to its buffers: another buffer with other samples,
// even at a freed buffer's address, gets its own.
TEST(BufferMemo, KeepsAValuePerBufferWhileItLives)
{
    BufferMemo<double, 2> memo;
    int computed = 0;
    const auto sum_difference = [&](const SampleBuffer& a, const SampleBuffer& b) {
        return *memo.get({a, b}, [&] {
            ++computed;
            return static_cast<double>((*a)[0] - (*b)[0]);
        });
    };
    const SampleBuffer one = make_buffer({1.0f});
    SampleBuffer two = make_buffer({2.0f});
    EXPECT_EQ(sum_difference(two, one), 1.0);
    EXPECT_EQ(sum_difference(two, one), 1.0);
    EXPECT_EQ(computed, 1);
    EXPECT_EQ(sum_difference(one, two), -1.0);   // the order of the buffers counts
    EXPECT_EQ(computed, 2);
    const SampleBuffer two_again = two;
    two.reset();
    EXPECT_NE(memo.find({two_again, one}), nullptr);   // another owner of the same buffer
    for (int i = 0; i < 50; ++i) {
        SampleBuffer other = make_buffer({5.0f + static_cast<float>(i)});
        EXPECT_EQ(sum_difference(other, one), 4.0 + i);
    }
    EXPECT_EQ(memo.find({make_buffer({2.0f}), one}), nullptr);
}

// Workers and the GUI thread ask for the same values at once (a view's
// preparation while the figure draws): each gets the one value of its
// buffers, and the memo stays whole while buffers come and go.
TEST(BufferMemo, ThreadsAskingAtOnceGetTheSameValues)
{
    Samples ramp(curve_index_min_samples);
    for (std::size_t k = 0; k < ramp.size(); ++k)
        ramp[k] = static_cast<float>(k % 97) / 97.0f;
    const SampleBuffer a = make_buffer(std::move(ramp));
    const SampleBuffer b = make_buffer(Samples(curve_index_min_samples, 0.25f));
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<const CurveIndex>> indexes(8);
    std::vector<double> differences(8);
    for (std::size_t t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            indexes[t] = curve_index(t % 2 == 0 ? a : b);
            differences[t] = kept_max_abs_difference(a, b);
            // Buffers of their own, made and freed meanwhile.
            for (int i = 0; i < 20; ++i)
                (void)kept_mean_spectral_change_db(make_buffer(Samples(64, 1.0f)), b);
        });
    for (std::thread& t : threads)
        t.join();
    for (std::size_t t = 0; t < 8; ++t) {
        ASSERT_NE(indexes[t], nullptr);
        EXPECT_EQ(indexes[t]->size(), curve_index_min_samples);
        EXPECT_EQ(differences[t], differences[0]);
    }
    EXPECT_EQ(curve_index(a), curve_index(a));
    EXPECT_EQ(differences[0], max_abs_difference(*a, *b));
}

TEST(BufferMemo, KeptFiguresOfTheWindowEqualTheirScans)
{
    const SampleBuffer a = make_buffer(awkward_curve(5000, 3));
    Samples shifted(*a);
    for (float& v : shifted)
        v = std::isfinite(v) ? v * 0.5f : 0.0f;
    const SampleBuffer b = make_buffer(shifted);
    const double difference = kept_max_abs_difference(a, b);
    EXPECT_TRUE(std::isnan(difference) == std::isnan(max_abs_difference(*a, *b)));
    const SampleBuffer c = make_buffer(Samples(5000, 1.0f));
    const SampleBuffer d = make_buffer(Samples(5000, -2.5f));
    EXPECT_EQ(kept_max_abs_difference(c, d), 3.5);
    EXPECT_EQ(kept_mean_spectral_change_db(c, d), -3.5);
    EXPECT_EQ(kept_mean_spectral_change_db(d, c), 3.5);
}

}  // namespace
