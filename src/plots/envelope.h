#pragma once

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
// wholly outside the view.
[[nodiscard]] Polyline reduce_to_columns(std::span<const float> y, double x0, double dx,
                                         double view_lo, double view_hi, std::size_t columns);

// Smallest and largest finite value; found = false when there is none.
struct ValueRange {
    double lo = 0.0;
    double hi = 0.0;
    bool found = false;
};
[[nodiscard]] ValueRange finite_range(std::span<const float> y);

// A shape made of one vertical run of pixels per column, rows
// [top[c], bottom[c]) of column c (empty where top >= bottom), cut into
// non-overlapping rectangles that cover exactly its pixels. Runs that repeat
// from row to row merge into one rectangle, so a wide band becomes a few
// large rectangles rather than one rectangle per column: painters fill large
// rectangles far more cheaply than thousands of one-pixel-wide ones.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};
[[nodiscard]] std::vector<PixelRect> column_runs_to_rects(std::span<const int> top,
                                                          std::span<const int> bottom);

// Largest |a_m - b_m| over every sample of the common length (0 for none).
// A NaN difference makes the result NaN, so a broken filtered signal shows.
[[nodiscard]] double max_abs_difference(std::span<const float> a, std::span<const float> b);

}  // namespace sorvane
