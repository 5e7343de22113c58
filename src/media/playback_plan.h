#pragma once

#include <cstddef>

namespace sorvane {

// What one playback of a buffer plays and when its end is announced.
struct PlaybackPlan {
    std::size_t start = 0;      // first sample played
    std::size_t length = 0;     // samples from `start`
    int notice_delay_ms = 0;    // from the start of the sound to the end notice
    double seconds = 0.0;       // the real length played, length / sample_rate
};

// length = duration_s * sample_rate truncated towards zero (1.00002 s at
// 44100 Hz is 44100 samples), at most `available`. The end notice follows
// the sound itself: 100 ms after the segment's last sample, so a recording
// shorter than the duration is announced when it falls silent, not when the
// duration has passed. Throws sorvane::Error when duration_s is not a
// positive, finite number of seconds (0, -1, nan, inf).
//
// With a start point the playback begins at sample `start` (clipped to
// `available`) and its length is the smaller of the duration and what
// remains after it: `seconds` is what a status line reports as the real
// length played (3.0 s for a 5 s duration from 1 s into a 4 s recording).
[[nodiscard]] PlaybackPlan plan_playback(double duration_s, int sample_rate, std::size_t available,
                                         std::size_t start = 0);

}  // namespace sorvane
