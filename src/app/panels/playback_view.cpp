/*
 * Turns frame counts and the stored playback choices into the seconds that the time plots mark,
 * with zero or nothing when a needed value is missing.
 */
#include "app/panels/playback_view.h"

#include "app/controller.h"
#include "app/player.h"

namespace sorvane {

double working_duration_s(const SessionState& state)
{
    if (!state.working_signal || !state.sample_rate)
        return 0.0;
    // For example, 88200 frames at 44100 per second give 2.0 seconds.
    return static_cast<double>(state.working_signal->size()) / *state.sample_rate;
}

std::optional<double> shown_start(const SessionState& state)
{
    // The negated test also catches a start that is not a number.
    if (!state.working_signal || !state.sample_rate || !(state.playback.start_s > 0.0))
        return std::nullopt;
    return state.playback.start_s;
}

std::optional<std::pair<double, double>> shown_segment(const SessionState& state)
{
    if (!state.working_signal || !state.sample_rate)
        return std::nullopt;
    const std::optional<double> end_s = state.playback.end_s();
    // In a recording of 10 seconds, an end at 4 is marked, while an end at 10 or 12 is not.
    if (!end_s || *end_s >= working_duration_s(state))
        return std::nullopt;
    return std::pair{state.playback.start_s, *end_s};
}

std::optional<double> playhead_seconds(const Controller& controller)
{
    const SessionState& s = controller.state();
    const std::optional<std::size_t> frame = controller.player().playhead();
    if (!frame || !s.sample_rate)
        return std::nullopt;
    return static_cast<double>(*frame) / *s.sample_rate;
}

}  // namespace sorvane
