/*
 * Reduces long sample runs to what a plot of limited pixel width can show, and measures signals
 * for scaling and comparison. The functions are independent and share no state: one picks the
 * extremes per column, one merges per-column row spans into rectangles, and two scan whole
 * signals. They differ in how they treat non-finite samples: the range scan skips them, while the
 * column reduction and the difference can pass NaN on to the caller.
 */
#include "plots/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorvane {

Polyline reduce_to_columns(std::span<const float> y, double x0, double dx, double view_lo,
                           double view_hi, std::size_t columns)
{
    Polyline out;
    const std::size_t n = y.size();
    // The negated comparisons also reject a NaN step or view limit, which plain <= tests would let
    // through.
    if (n == 0 || columns == 0 || !(dx > 0.0) || !(view_hi > view_lo))
        return out;
    const double last_x = x0 + static_cast<double>(n - 1) * dx;
    if (view_hi < x0 - dx || view_lo > last_x + dx)
        return out;

    // Visible index range widened by one sample each side, so the line runs
    // on to the edges of the plot area.
    const double first_pos = std::floor((view_lo - x0) / dx);
    const double last_pos = std::ceil((view_hi - x0) / dx);
    // Clamped while still a double, since converting a negative or too large value to std::size_t
    // is undefined.
    const auto first = static_cast<std::size_t>(std::clamp(first_pos, 0.0, static_cast<double>(n - 1)));
    const auto last = static_cast<std::size_t>(std::clamp(last_pos, 0.0, static_cast<double>(n - 1)));
    const std::size_t count = last - first + 1;

    const auto emit = [&](std::size_t k) {
        out.x.push_back(x0 + static_cast<double>(k) * dx);
        out.y.push_back(static_cast<double>(y[k]));
    };

    // Reduction emits up to two points per column, so at or below that count the samples
    // themselves cost no more and are exact.
    if (count <= 2 * columns) {
        out.x.reserve(count);
        out.y.reserve(count);
        for (std::size_t k = first; k <= last; ++k)
            emit(k);
        return out;
    }

    out.reduced = true;
    out.x.reserve(2 * columns);
    out.y.reserve(2 * columns);
    const float* data = y.data();
    std::size_t begin = first;
    for (std::size_t c = 0; c < columns; ++c) {
        // Computed from the total rather than by adding a rounded width, so columns join without
        // gaps and the last ends at last + 1. With 10 samples in 4 columns the ends are 2, 5, 7
        // and 10 past first.
        const std::size_t end = first + static_cast<std::size_t>(
            static_cast<std::uint64_t>(c + 1) * count / columns);
        float lo = std::numeric_limits<float>::infinity();
        float hi = -std::numeric_limits<float>::infinity();
        std::size_t i_lo = n;
        std::size_t i_hi = n;
        for (std::size_t k = begin; k < end; ++k) {
            const float v = data[k];
            if (v < lo) {
                lo = v;
                i_lo = k;
            }
            if (v > hi) {
                hi = v;
                i_hi = k;
            }
        }
        if (i_lo == n && i_hi == n) {
            // Only NaN (or only +/-inf of one sign, picked up by the other test).
            out.x.push_back(x0 + static_cast<double>(begin) * dx);
            out.y.push_back(std::numeric_limits<double>::quiet_NaN());
        } else if (i_lo == n || i_hi == n || i_lo == i_hi) {
            // A constant column gives one point: the strict comparisons leave both indices on its
            // first sample.
            emit(i_lo == n ? i_hi : i_lo);
        } else {
            // Emitted in sample order, so x never runs backwards and the line keeps the direction
            // of the signal.
            emit(std::min(i_lo, i_hi));
            emit(std::max(i_lo, i_hi));
        }
        begin = end;
    }
    return out;
}

ValueRange finite_range(std::span<const float> y)
{
    float lo = std::numeric_limits<float>::max();
    float hi = std::numeric_limits<float>::lowest();
    for (const float v : y) {
        // NaN and +/-inf fail the range test and are skipped.
        if (v >= std::numeric_limits<float>::lowest() && v <= std::numeric_limits<float>::max()) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    ValueRange range;
    // Still inverted when the input is empty or has no finite sample; the default range is
    // returned then.
    if (lo <= hi)
        range = {static_cast<double>(lo), static_cast<double>(hi), true};
    return range;
}

// Column c covers rows top[c] up to but excluding bottom[c]; top >= bottom means an empty column.
// Tops 0, 0, 1 with bottoms 2, 2, 2 give two rectangles: columns 0-1 on row 0, then columns 0-2 on
// row 1.
std::vector<PixelRect> column_runs_to_rects(std::span<const int> top, std::span<const int> bottom)
{
    const std::size_t columns = std::min(top.size(), bottom.size());
    std::vector<PixelRect> rects;
    int first_row = std::numeric_limits<int>::max();
    int end_row = std::numeric_limits<int>::min();
    for (std::size_t c = 0; c < columns; ++c) {
        if (top[c] < bottom[c]) {
            first_row = std::min(first_row, top[c]);
            end_row = std::max(end_row, bottom[c]);
        }
    }
    if (first_row >= end_row)
        return rects;

    // Horizontal runs of the previous row, each with the row its rectangle
    // started on; a run continues its rectangle while it stays the same.
    struct Open {
        int x0;
        int x1;
        int since;
    };
    std::vector<Open> previous;
    std::vector<Open> current;
    const auto close = [&rects](const Open& run, int row) {
        rects.push_back({run.x0, run.since, run.x1 - run.x0, row - run.since});
    };
    // Runs one row past the last covered one; its empty run list closes every rectangle still
    // open.
    for (int row = first_row; row <= end_row; ++row) {
        current.clear();
        if (row < end_row) {
            std::size_t c = 0;
            while (c < columns) {
                if (!(top[c] <= row && row < bottom[c])) {
                    ++c;
                    continue;
                }
                const std::size_t start = c;
                while (c < columns && top[c] <= row && row < bottom[c])
                    ++c;
                current.push_back({static_cast<int>(start), static_cast<int>(c), row});
            }
        }
        // Both lists are sorted by x; match equal runs, close the others.
        std::size_t p = 0;
        for (Open& run : current) {
            while (p < previous.size() && previous[p].x0 < run.x0)
                close(previous[p++], row);
            // A run with the same left edge but another right edge keeps its own row as start; the
            // old one is closed by a later pass.
            if (p < previous.size() && previous[p].x0 == run.x0 && previous[p].x1 == run.x1)
                run.since = previous[p++].since;
        }
        while (p < previous.size())
            close(previous[p++], row);
        std::swap(previous, current);
    }
    return rects;
}

double max_abs_difference(std::span<const float> a, std::span<const float> b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double best = 0.0;
    bool nan = false;
    for (std::size_t m = 0; m < n; ++m) {
        const double d = std::abs(static_cast<double>(a[m]) - static_cast<double>(b[m]));
        // Tracked separately because std::max(best, d) keeps best when d is NaN, which would hide
        // it.
        nan = nan || std::isnan(d);
        best = std::max(best, d);
    }
    return nan ? std::numeric_limits<double>::quiet_NaN() : best;
}

}  // namespace sorvane
