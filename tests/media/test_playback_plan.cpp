/*
 * Checks how plan_playback turns a duration, a sample rate and a count of available samples into a
 * sample range and a delay for the end notice. Two tables of cases run through it, the second with
 * a start point too, and a last test feeds it durations that must throw Error. In both tables the
 * delay is the planned length in milliseconds, rounded up, plus 100.
 */
#include "media/playback_plan.h"

#include "base/error.h"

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
    // The length is duration times rate cut to a whole number, then limited to what is available:
    // 1.00002 * 44100 = 44100.882 gives 44100. For 1e300 the product lies far beyond std::size_t,
    // so the limit has to apply before any conversion to an integer.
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

struct StartCase {
    const char* name;
    double duration_s;
    std::size_t available;
    std::size_t start;
    std::size_t played_start;
    std::size_t length;
    double seconds;
};

// From a start point the real length played is the smaller of the duration
// and what remains; the notice follows that length.
TEST(PlaybackPlan, RealLengthFromAStartPoint)
{
    const StartCase cases[] = {
        {"duration fits", 1.0, 32000, 8000, 8000, 8000, 1.0},
        {"5 s from 1 s into a 4 s recording", 5.0, 32000, 8000, 8000, 24000, 3.0},
        {"from the last sample", 5.0, 32000, 31999, 31999, 1, 0.000125},
        {"from the end", 5.0, 32000, 32000, 32000, 0, 0.0},
        {"start past the end is clipped", 5.0, 32000, 40000, 32000, 0, 0.0},
    };
    for (const StartCase& c : cases) {
        const PlaybackPlan plan = plan_playback(c.duration_s, 8000, c.available, c.start);
        EXPECT_EQ(plan.start, c.played_start) << c.name;
        EXPECT_EQ(plan.length, c.length) << c.name;
        EXPECT_DOUBLE_EQ(plan.seconds, c.seconds) << c.name;
        // At 8000 Hz a millisecond is 8 samples, so the last sample alone gives ceil(1 / 8) + 100
        // = 101.
        EXPECT_EQ(plan.notice_delay_ms,
                  static_cast<int>(std::ceil(static_cast<double>(c.length) / 8.0)) + 100) << c.name;
    }
}

TEST(PlaybackPlan, RefusesDurationsThatAreNotPositive)
{
    // NaN compares false with everything, so a plain d <= 0 test would let it through.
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
