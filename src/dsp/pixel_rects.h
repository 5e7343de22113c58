#pragma once

#include <span>
#include <vector>

namespace sorvane {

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

}  // namespace sorvane
