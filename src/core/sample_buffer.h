#pragma once

#include <memory>
#include <vector>

namespace sorvane {

using Samples = std::vector<float>;

// A mono signal, nominally within [-1, 1]. Buffers are immutable once made:
// every operation stores a new one, so a playback or a plot may keep sharing
// a buffer that the application state has since replaced. Null means absent.
using SampleBuffer = std::shared_ptr<const Samples>;

[[nodiscard]] inline SampleBuffer make_buffer(Samples samples)
{
    return std::make_shared<const Samples>(std::move(samples));
}

}  // namespace sorvane
