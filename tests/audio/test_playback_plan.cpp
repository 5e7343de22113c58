/*
 * Checks plan_playback, which turns a duration, a sample rate and a recording's length into the
 * number of samples to play and the delay of the end notice. A table pins the results, and a
 * second test pins the error for refused durations.
 */
#include "audio/playback_plan.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace sorvane {
namespace {

struct PlanCase {
    const char* name;
    double duration_s;
    int sample_rate;
    std::size_t available;
    std::size_t length;
    int notice_delay_ms;
};

TEST(PlaybackPlan, SegmentAndEndNotice)
{
    // The notice comes 100 ms after the sound, whose time is rounded up to whole milliseconds:
    // 1.00002 s at 44100 Hz is 44100.88 samples, cut to 44100, so 1000 + 100; 4 samples last 0.09
    // ms, so 1 + 100.
    const PlanCase cases[] = {
        // The recording (2 s) is shorter than the duration: the notice
        // follows the sound, 2.1 s after the start, not 5.1 s.
        {"2 s recording, 5 s duration", 5.0, 44100, 88200, 88200, 2100},
        {"truncated, not rounded", 1.00002, 44100, 441000, 44100, 1100},
        {"1.26 s at 8 kHz", 1.26, 8000, 80000, 10080, 1360},
        {"whole recording exactly", 2.0, 8000, 16000, 16000, 2100},
        {"partial last millisecond rounds the notice up", 0.0001, 44100, 44100, 4, 101},
        {"shorter than one sample", 1e-6, 8000, 8000, 0, 100},
        {"empty recording", 5.0, 8000, 0, 0, 100},
        {"huge duration", 1e300, 8000, 8000, 8000, 1100},
    };
    for (const PlanCase& c : cases) {
        const PlaybackPlan plan = plan_playback(c.duration_s, c.sample_rate, c.available);
        EXPECT_EQ(plan.length, c.length) << c.name;
        EXPECT_EQ(plan.notice_delay_ms, c.notice_delay_ms) << c.name;
    }
}

TEST(PlaybackPlan, RefusesDurationsThatAreNotPositive)
{
    // NaN fails every ordered comparison, so a bare d <= 0 test would let it through.
    const double refused[] = {0.0, -0.0, -1.0, -1e-9, std::nan(""),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity()};
    for (const double d : refused) {
        try {
            (void)plan_playback(d, 44100, 1000);
            ADD_FAILURE() << "accepted " << d;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Playback duration must be a positive number of seconds");
        }
    }
}

}  // namespace
}  // namespace sorvane
