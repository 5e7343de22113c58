/*
 * Cuts the shape into rectangles by sweeping its rows from top to bottom. Each row is split into
 * horizontal runs of covered columns; a run identical to one in the row above lets that rectangle
 * grow, and any other run of the row above is emitted as finished. The rectangles therefore come
 * out ordered by the row they end at, then by x.
 */
#include "dsp/pixel_rects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace sorvane {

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
    // With no covered column the two limits keep their starting values, and this test returns an
    // empty list.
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
    // The extra pass at end_row finds no runs, which closes whatever is still open.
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
        // Columns 0 to 4 covered on rows 0 and 1 but only 0 to 2 on row 2 emit {0, 0, 5, 2}, and a
        // new run starts at row 2.
        for (Open& run : current) {
            while (p < previous.size() && previous[p].x0 < run.x0)
                close(previous[p++], row);
            if (p < previous.size() && previous[p].x0 == run.x0 && previous[p].x1 == run.x1)
                run.since = previous[p++].since;
        }
        while (p < previous.size())
            close(previous[p++], row);
        std::swap(previous, current);
    }
    return rects;
}

}  // namespace sorvane
