#pragma once

#include "base/sample_buffer.h"
#include "dsp/curve_index.h"

#include <cstddef>
#include <span>
#include <vector>

namespace sorvane {

// Points of a curve as they are handed to the painter.
struct Polyline {
    std::vector<double> x;
    std::vector<double> y;
    bool reduced = false;  // true when these are per-column minima and maxima
};

// Reduces the evenly spaced curve y_k at x_k = x0 + k * dx (dx > 0) to what
// `columns` pixel columns across [view_lo, view_hi] can show. The visible
// samples and one neighbour on each side are kept as they are when there are
// at most 2 * columns of them; otherwise the visible index range is split
// into `columns` equal runs and each run contributes its minimum and its
// maximum sample, in the order they occur. The result is a subsequence of
// the data, so every peak keeps its exact height and position (plain striding
// would drop it). NaN samples are never chosen; a run of only NaN gives one
// NaN point, which the painter draws as a gap. Empty when the curve lies
// wholly outside the view. With the curve's index (made from y) the runs
// are read from it: the same points, in time proportional to the columns.
[[nodiscard]] Polyline reduce_to_columns(std::span<const float> y, double x0, double dx,
                                         double view_lo, double view_hi, std::size_t columns,
                                         const CurveIndex* index = nullptr);

// The same for a logarithmic key axis: the columns are equal steps of
// log10 x across [view_lo, view_hi] (0 < view_lo < view_hi), so a low
// column may hold no sample at all (it is skipped: the line runs on to the
// next one) and a high one thousands. Columns of one or two samples keep
// them; larger ones give their minimum and maximum in order, and `reduced`
// is set when any column was reduced. Samples at x <= 0 are never visible.
[[nodiscard]] Polyline reduce_to_log_columns(std::span<const float> y, double x0, double dx,
                                             double view_lo, double view_hi, std::size_t columns,
                                             const CurveIndex* index = nullptr);

// Smallest and largest finite value; found = false when there is none.
struct ValueRange {
    double lo = 0.0;
    double hi = 0.0;
    bool found = false;
};
[[nodiscard]] ValueRange finite_range(std::span<const float> y);

// The finite levels of a spectrum in dB above its -200 dB guard floor (a
// zero of the response would otherwise stretch the axis down to it),
// computed once per buffer and kept while it lives (BufferMemo); found =
// false for a null buffer or when there is none.
[[nodiscard]] ValueRange kept_level_range(const SampleBuffer& spectrum_db);

}  // namespace sorvane
