#pragma once

#include <memory>
#include <vector>

namespace sorvane {

using Samples = std::vector<float>;

// A mono signal, nominally within [-1, 1]. Buffers are immutable once made:
// every operation stores a new one, so a playback or a plot may keep sharing
// a buffer that the application state has since replaced. Null means absent.
using SampleBuffer = std::shared_ptr<const Samples>;

// The samples are kept as a non-const object, so that take_samples can hand
// them back to a sole owner; while shared they are never written.
[[nodiscard]] inline SampleBuffer make_buffer(Samples samples)
{
    return std::make_shared<Samples>(std::move(samples));
}

// The samples of a buffer made by make_buffer, to be changed: moved out of
// it, without a copy, when `buffer` is their only owner, and copied when
// others share them. `buffer` is left null. For a last user that would
// otherwise need memory of the same size for its work.
[[nodiscard]] inline Samples take_samples(SampleBuffer&& buffer)
{
    const SampleBuffer owned = std::move(buffer);
    if (!owned)
        return {};
    if (owned.use_count() == 1)
        return std::move(const_cast<Samples&>(*owned));
    return *owned;
}

}  // namespace sorvane
