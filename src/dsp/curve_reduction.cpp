/*
 * Thins a curve to about as many points as a plot has pixel columns while keeping its peaks, and
 * finds the value ranges of curves. Both reducers pick the visible samples, cut them into one run
 * per column and emit the lowest and highest sample of each run in order of position; one cuts
 * evenly, the other by equal ratios of x. The extremes come from a CurveIndex when one is passed
 * and from a direct scan otherwise.
 */
#include "dsp/curve_reduction.h"

#include "base/buffer_memo.h"
#include "base/float_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorvane {

Polyline reduce_to_columns(std::span<const float> y, double x0, double dx, double view_lo,
                           double view_hi, std::size_t columns, const CurveIndex* index)
{
    Polyline out;
    const std::size_t n = y.size();
    // The negated comparisons also turn away a NaN step or view edge.
    if (n == 0 || columns == 0 || !(dx > 0.0) || !(view_hi > view_lo))
        return out;
    const double last_x = x0 + static_cast<double>(n - 1) * dx;
    if (view_hi < x0 - dx || view_lo > last_x + dx)
        return out;

    // Visible index range widened by one sample each side, so the line runs
    // on to the edges of the plot area.
    const double first_pos = std::floor((view_lo - x0) / dx);
    const double last_pos = std::ceil((view_hi - x0) / dx);
    // Clamped while still a double: converting a negative or oversized double to an unsigned
    // integer is undefined.
    const auto first = static_cast<std::size_t>(std::clamp(first_pos, 0.0, static_cast<double>(n - 1)));
    const auto last = static_cast<std::size_t>(std::clamp(last_pos, 0.0, static_cast<double>(n - 1)));
    const std::size_t count = last - first + 1;

    const auto emit = [&](std::size_t k) {
        out.x.push_back(x0 + static_cast<double>(k) * dx);
        out.y.push_back(static_cast<double>(y[k]));
    };

    // Reduction emits up to two points per column, so it would save nothing here.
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
        // Each end is computed from the total and not by adding a rounded width, so the last run
        // stops exactly at count. With 10 samples in 4 columns the ends are 2, 5, 7 and 10. As
        // count exceeds twice the columns, no run holds fewer than two samples.
        const std::size_t end = first + static_cast<std::size_t>(
            static_cast<std::uint64_t>(c + 1) * count / columns);
        const Extremes run = index ? index->first_extremes(y, begin, end)
                                   : first_extremes(std::span(data + begin, end - begin));
        // Here n stands for "no such sample", as valid indices stop at n - 1.
        const std::size_t i_lo = run.lo_index == end - begin ? n : begin + run.lo_index;
        const std::size_t i_hi = run.hi_index == end - begin ? n : begin + run.hi_index;
        if (i_lo == n && i_hi == n) {
            // Only NaN (or only +/-inf of one sign, picked up by the other test).
            out.x.push_back(x0 + static_cast<double>(begin) * dx);
            out.y.push_back(std::numeric_limits<double>::quiet_NaN());
        } else if (i_lo == n || i_hi == n || i_lo == i_hi) {
            emit(i_lo == n ? i_hi : i_lo);
        } else {
            // Emitting the earlier sample first keeps x ascending, so the line never doubles back.
            emit(std::min(i_lo, i_hi));
            emit(std::max(i_lo, i_hi));
        }
        begin = end;
    }
    return out;
}

Polyline reduce_to_log_columns(std::span<const float> y, double x0, double dx, double view_lo,
                               double view_hi, std::size_t columns, const CurveIndex* index)
{
    Polyline out;
    const std::size_t n = y.size();
    if (n == 0 || columns == 0 || !(dx > 0.0) || !(view_lo > 0.0) || !(view_hi > view_lo))
        return out;
    // Index of the first sample at or beyond x, clamped to [0, n].
    const auto index_at = [&](double x) {
        // Rounds up: with x0 = 0 and dx = 10, x = 25 gives index 3. The result n means that x lies
        // past the last sample.
        const double pos = std::ceil((x - x0) / dx);
        return static_cast<std::size_t>(std::clamp(pos, 0.0, static_cast<double>(n)));
    };
    const auto emit = [&](std::size_t k) {
        out.x.push_back(x0 + static_cast<double>(k) * dx);
        out.y.push_back(static_cast<double>(y[k]));
    };
    // One neighbour outside each edge, so the line runs on to the frame; a
    // first sample at x <= 0 has no place on a log axis.
    std::size_t begin = index_at(view_lo);
    const std::size_t last = index_at(view_hi);
    if (begin > 0 && x0 + static_cast<double>(begin - 1) * dx > 0.0)
        emit(begin - 1);
    const double ratio = std::log(view_hi / view_lo);
    for (std::size_t c = 0; c < columns && begin < n; ++c) {
        // Edges grow by a constant factor: 20 to 20000 in 3 columns puts them at 200, 2000 and
        // 20000.
        const double edge = view_lo * std::exp(ratio * static_cast<double>(c + 1)
                                               / static_cast<double>(columns));
        // The last column takes its end from the view itself, so rounding in exp cannot drop or
        // add a sample. The max keeps a run from ending before it begins.
        const std::size_t end = c + 1 == columns ? last : std::max(begin, index_at(edge));
        // begin stays where it is, so the next column that reaches a sample picks it up.
        if (end <= begin)
            continue;
        if (end - begin <= 2) {
            for (std::size_t k = begin; k < end; ++k)
                emit(k);
            begin = end;
            continue;
        }
        out.reduced = true;
        // The first extremes of the samples that are not NaN; a run whose
        // only values are +inf (or -inf) has its first one as both.
        const std::size_t length = end - begin;
        const Extremes run = index ? index->first_extremes(y, begin, end) : first_extremes(y.subspan(begin, length));
        // A missing extreme borrows the other one, so afterwards either both exist or neither
        // does, and testing i_lo alone is enough below.
        const std::size_t lo = run.lo_index != length ? run.lo_index : run.hi_index;
        const std::size_t hi = run.hi_index != length ? run.hi_index : run.lo_index;
        const std::size_t i_lo = lo != length ? begin + lo : n;
        const std::size_t i_hi = hi != length ? begin + hi : n;
        if (i_lo == n) {
            out.x.push_back(x0 + static_cast<double>(begin) * dx);
            out.y.push_back(std::numeric_limits<double>::quiet_NaN());
        } else if (i_lo == i_hi) {
            emit(i_lo);
        } else {
            emit(std::min(i_lo, i_hi));
            emit(std::max(i_lo, i_hi));
        }
        begin = end;
    }
    // The right-hand neighbour, or a sample exactly on view_hi: the columns stop just before it,
    // so it is not emitted twice.
    if (last < n)
        emit(last);
    return out;
}

ValueRange finite_range(std::span<const float> y)
{
    const FiniteRange r = finite_min_max(y);
    if (!r.found)
        return {};
    return {static_cast<double>(r.lo), static_cast<double>(r.hi), true};
}

ValueRange kept_level_range(const SampleBuffer& spectrum_db)
{
    if (!spectrum_db)
        return {};
    static BufferMemo<ValueRange, 1> kept;
    return *kept.get({spectrum_db}, [&] {
        // The cut lies 1 dB above the floor, so a level of -199.5 is left out as well.
        ValueRange r;
        for (const float v : *spectrum_db)
            if (std::isfinite(v) && v > -199.0f) {
                // The first accepted level replaces the zero defaults: -60 and -20 give -60 to
                // -20, not -60 to 0. found is set last because both lines read it.
                r.lo = r.found ? std::min(r.lo, static_cast<double>(v)) : v;
                r.hi = r.found ? std::max(r.hi, static_cast<double>(v)) : v;
                r.found = true;
            }
        return r;
    });
}

}  // namespace sorvane
