/*
 * Answers "where are the first smallest and first largest samples of this range" from precomputed
 * blocks instead of a full scan. The constructor scans the samples once into the lowest level and
 * builds each higher level from the one below; a query then walks its range from left to right,
 * merging whole blocks with short scans at the ends. Only sample positions are stored, so the
 * values are read back from the curve, which must be the same one at every call.
 */
#include "dsp/curve_index.h"

#include "base/buffer_memo.h"

#include <algorithm>
#include <limits>

namespace sorvane {
namespace {

// Marks a block without an extreme; no sample can have this index.
constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();

// The running first extremes of consecutive parts, in order: strict
// comparisons keep the earliest of equal values, as one scan does.
struct Running {
    std::uint64_t lo = none;
    std::uint64_t hi = none;

    void add(std::span<const float> y, std::uint64_t lo_at, std::uint64_t hi_at)
    {
        if (lo_at != none && (lo == none || y[lo_at] < y[lo]))
            lo = lo_at;
        if (hi_at != none && (hi == none || y[hi_at] > y[hi]))
            hi = hi_at;
    }
    void scan(std::span<const float> y, std::size_t begin, std::size_t end)
    {
        const std::size_t n = end - begin;
        const Extremes e = sorvane::first_extremes(y.subspan(begin, n));
        // The scan counts from its own start and reports its length for "not found"; both are
        // translated here to absolute indices and none.
        add(y, e.lo_index == n ? none : begin + e.lo_index, e.hi_index == n ? none : begin + e.hi_index);
    }
};

}  // namespace

CurveIndex::CurveIndex(std::span<const float> y, std::size_t block, std::size_t fanout)
    : size_(y.size()), range_(finite_min_max(y))
{
    // A block of 0 would divide by zero, and a fanout of 1 would keep adding levels of equal
    // length without end.
    block = std::max<std::size_t>(block, 2);
    fanout = std::max<std::size_t>(fanout, 2);
    Level first;
    first.block = block;
    // An incomplete block at the end is left out and scanned by queries: 1000 samples in blocks of
    // 256 give 3 blocks and 232 loose samples.
    const std::size_t blocks = y.size() / block;
    first.lo.resize(blocks);
    first.hi.resize(blocks);
    for (std::size_t b = 0; b < blocks; ++b) {
        Running r;
        r.scan(y, b * block, (b + 1) * block);
        first.lo[b] = r.lo;
        first.hi[b] = r.hi;
    }
    levels_.push_back(std::move(first));
    while (levels_.back().lo.size() >= fanout) {
        const Level& below = levels_.back();
        Level up;
        up.block = below.block * fanout;
        const std::size_t count = below.lo.size() / fanout;
        up.lo.resize(count);
        up.hi.resize(count);
        for (std::size_t b = 0; b < count; ++b) {
            Running r;
            for (std::size_t c = b * fanout; c < (b + 1) * fanout; ++c)
                r.add(y, below.lo[c], below.hi[c]);
            up.lo[b] = r.lo;
            up.hi[b] = r.hi;
        }
        // This may move the levels in memory, so the reference to the one below must not be used
        // after it.
        levels_.push_back(std::move(up));
    }
}

Extremes CurveIndex::first_extremes(std::span<const float> y, std::size_t begin, std::size_t end) const
{
    end = std::min(end, y.size());
    if (begin >= end)
        return {0, 0};
    const std::size_t block = levels_.front().block;
    Running r;
    std::size_t at = begin;
    while (at < end) {
        // With blocks of 256, the range 300 to 1100 scans 300 to 511, takes the blocks at 512 and
        // 768, and scans 1024 to 1099.
        if (at % block != 0 || at + block > end) {
            // Samples up to the next block boundary (or the end), one by one.
            const std::size_t stop = std::min(end, (at / block + 1) * block);
            r.scan(y, at, stop);
            at = stop;
            continue;
        }
        // The longest block that starts here and ends in time.
        std::size_t level = 0;
        // Each block length is a multiple of the one below, so the first level that does not fit
        // rules out all longer ones.
        while (level + 1 < levels_.size() && at % levels_[level + 1].block == 0
               && at + levels_[level + 1].block <= end)
            ++level;
        const Level& l = levels_[level];
        const std::size_t b = at / l.block;
        r.add(y, l.lo[b], l.hi[b]);
        at += l.block;
    }
    const std::size_t n = end - begin;
    return {r.lo == none ? n : static_cast<std::size_t>(r.lo) - begin,
            r.hi == none ? n : static_cast<std::size_t>(r.hi) - begin};
}

std::shared_ptr<const CurveIndex> curve_index(const SampleBuffer& y)
{
    if (!y || y->size() < curve_index_min_samples)
        return nullptr;
    static BufferMemo<CurveIndex, 1> kept;
    return kept.get({y}, [&] { return CurveIndex(*y); });
}

}  // namespace sorvane
