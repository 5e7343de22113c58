#pragma once

#include "base/float_scan.h"
#include "base/sample_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sorvane {

// The first extremes (first_extremes) and the finite range (finite_min_max)
// of a long curve by blocks of samples, so that a plot reduces an hour of
// audio to its pixel columns in time proportional to the columns, not to
// the samples. Level 0 holds blocks of `block` samples, each level above
// blocks `fanout` times longer; a query takes the longest whole blocks it
// can and scans only the samples at its ends (fewer than two blocks of level
// 0). Answers are exactly those of the scans over the same samples. About
// 2 % of the curve's memory at the default sizes.
class CurveIndex {
public:
    // Indexes y. The index keeps no reference to y: every query is given the
    // same samples again.
    explicit CurveIndex(std::span<const float> y, std::size_t block = 256, std::size_t fanout = 8);

    // first_extremes(y.subspan(begin, end - begin)), with the indices
    // counted from `begin`. y must be the samples the index was made from.
    [[nodiscard]] Extremes first_extremes(std::span<const float> y, std::size_t begin, std::size_t end) const;
    // finite_min_max of all of y.
    [[nodiscard]] const FiniteRange& finite_range() const { return range_; }
    [[nodiscard]] std::size_t size() const { return size_; }

private:
    struct Level {
        std::size_t block = 0;
        std::vector<std::uint64_t> lo;   // absolute index of each block's first smallest, none_ for none
        std::vector<std::uint64_t> hi;
    };
    std::size_t size_ = 0;
    std::vector<Level> levels_;
    FiniteRange range_;
};

// The index of a buffer, made on first request and kept while the buffer
// lives, for every thread: a worker makes it for a view that is about to
// draw the buffer. Null for a null buffer or one short enough to scan whole
// at every drawing (below curve_index_min_samples).
inline constexpr std::size_t curve_index_min_samples = std::size_t{1} << 18;
[[nodiscard]] std::shared_ptr<const CurveIndex> curve_index(const SampleBuffer& y);

}  // namespace sorvane
