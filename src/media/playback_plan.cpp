/*
 * Fits a requested duration and start point to the samples at hand, and times the end notice from
 * the length really played rather than from the request.
 */
#include "media/playback_plan.h"

#include "base/error.h"

#include <cmath>
#include <limits>

namespace sorvane {

PlaybackPlan plan_playback(double duration_s, int sample_rate, std::size_t available, std::size_t start)
{
    if (!(duration_s > 0.0) || !std::isfinite(duration_s))
        throw Error("Playback duration must be a positive number of seconds");

    PlaybackPlan plan;
    plan.start = start < available ? start : available;
    // The start is clipped first, so this unsigned subtraction cannot wrap; a start at or past the
    // end leaves 0 samples and a delay of 100 ms.
    const std::size_t remaining = available - plan.start;
    const double wanted = std::trunc(duration_s * static_cast<double>(sample_rate));
    // Compared as double, because converting an oversized value to std::size_t would be undefined.
    plan.length = wanted >= static_cast<double>(remaining) ? remaining
                                                           : static_cast<std::size_t>(wanted);
    plan.seconds = static_cast<double>(plan.length) / static_cast<double>(sample_rate);
    // Rounded up, so the notice never comes before the last sample.
    const double delay_ms =
        std::ceil(static_cast<double>(plan.length) * 1000.0 / static_cast<double>(sample_rate)) + 100.0;
    plan.notice_delay_ms = delay_ms >= static_cast<double>(std::numeric_limits<int>::max())
                               ? std::numeric_limits<int>::max()
                               : static_cast<int>(delay_ms);
    return plan;
}

}  // namespace sorvane
