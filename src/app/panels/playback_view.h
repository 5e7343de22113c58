#pragma once

#include "session/session.h"

#include <optional>
#include <utility>

namespace sorvane {

class Controller;

// What the time plots mark of the playback, seconds from the recording's
// start. Nothing without a recording.
//  shown_start: the start point, when it is not the recording's start;
//  shown_segment: the part the next playback plays, when it ends before the
//    recording does (a segment chosen with Shift+drag, or a duration
//    shorter than what follows the start);
//  playhead_seconds: where the sound is; nothing while nothing plays.
[[nodiscard]] std::optional<double> shown_start(const SessionState& state);
[[nodiscard]] std::optional<std::pair<double, double>> shown_segment(const SessionState& state);
[[nodiscard]] std::optional<double> playhead_seconds(const Controller& controller);

// The duration of the working signal in seconds; 0 without one.
[[nodiscard]] double working_duration_s(const SessionState& state);

}  // namespace sorvane
