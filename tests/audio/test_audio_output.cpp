#include "audio/audio_output.h"

#include "core/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// These tests drive the real PortAudio path. They run through
// run_with_alsa.sh, which points ALSA's default device at a null, capturing
// or missing device; run directly they skip rather than play out loud.

namespace sorvane {
namespace {

using namespace std::chrono_literals;

bool alsa_mode_is(const char* mode)
{
    const char* actual = std::getenv("SORVANE_ALSA_MODE");
    return actual && std::strcmp(actual, mode) == 0;
}

#define REQUIRE_ALSA_MODE(mode)                                                  \
    if (!alsa_mode_is(mode))                                                     \
    GTEST_SKIP() << "needs run_with_alsa.sh " mode

// The null device swallows samples far faster than real time, so waiting
// for the end of a segment takes milliseconds. The limit only guards
// against a hang.
bool wait_until_silent(const AudioOutput& out)
{
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (out.is_sounding()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

SampleBuffer ramp(std::size_t n, float offset)
{
    Samples s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = offset + static_cast<float>(i) / static_cast<float>(n);
    return make_buffer(std::move(s));
}

std::vector<float> read_played()
{
    const char* path = std::getenv("SORVANE_PLAYED_FILE");
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<float> out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// The device receives exactly the segment, as mono 32-bit floats from its
// first sample, even when the caller has dropped its own reference to the
// buffer (the playback keeps it alive); nothing past the segment is played.
TEST(AudioOutputCapture, PlaysExactlyTheSegment)
{
    REQUIRE_ALSA_MODE("capture");
    SampleBuffer buffer = ramp(1000, 0.25f);
    const Samples expected(buffer->begin(), buffer->begin() + 700);
    {
        AudioOutput out;
        out.start(std::move(buffer), 700, 8000);
        ASSERT_TRUE(wait_until_silent(out));
        EXPECT_EQ(out.frames_played(), 700u);
    }
    const std::vector<float> played = read_played();
    std::size_t first = 0;
    while (first < played.size() && played[first] == 0.0f)
        ++first;
    ASSERT_GE(played.size(), first + expected.size()) << "played " << played.size();
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(played[first + i], expected[i]) << "first bad sample " << i;
    for (std::size_t i = first + expected.size(); i < played.size(); ++i)
        ASSERT_EQ(played[i], 0.0f) << "sound after the segment at " << i;
}

TEST(AudioOutput, StopEndsTheSoundAtOnce)
{
    REQUIRE_ALSA_MODE("null");
    AudioOutput out;
    out.stop();  // nothing plays yet: harmless
    EXPECT_FALSE(out.is_sounding());

    // Four minutes at 44.1 kHz last a few hundred milliseconds even on the
    // null device, far longer than the gap between start and stop.
    const std::size_t n = 44100u * 240u;
    out.start(make_buffer(Samples(n, 0.1f)), n, 44100);
    EXPECT_TRUE(out.is_sounding());
    out.stop();
    EXPECT_FALSE(out.is_sounding());
    const std::size_t cut = out.frames_played();
    EXPECT_LT(cut, n);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(out.frames_played(), cut) << "samples still fed after stop";
    out.stop();
}

TEST(AudioOutput, StartReplacesTheEarlierSound)
{
    REQUIRE_ALSA_MODE("null");
    AudioOutput out;
    const std::size_t n = 44100u * 240u;
    out.start(make_buffer(Samples(n, 0.1f)), n, 44100);
    out.start(ramp(4410, 0.0f), 4410, 44100);
    ASSERT_TRUE(wait_until_silent(out));
    EXPECT_EQ(out.frames_played(), 4410u);
    out.release_if_finished();
    EXPECT_EQ(out.frames_played(), 4410u);
}

struct LengthCase {
    const char* name;
    std::size_t buffer_size;
    std::size_t requested;
    std::size_t played;
};

TEST(AudioOutput, SegmentLengthIsClippedToTheBuffer)
{
    REQUIRE_ALSA_MODE("null");
    const LengthCase cases[] = {
        {"shorter than the buffer", 8000, 3000, 3000},
        {"longer than the buffer", 8000, 20000, 8000},
        {"no samples", 8000, 0, 0},
        {"empty buffer", 0, 100, 0},
    };
    AudioOutput out;
    for (const LengthCase& c : cases) {
        out.start(make_buffer(Samples(c.buffer_size, 0.2f)), c.requested, 8000);
        ASSERT_TRUE(wait_until_silent(out)) << c.name;
        EXPECT_EQ(out.frames_played(), c.played) << c.name;
    }
}

TEST(AudioOutputMissingDevice, StartFailsWithTheReason)
{
    REQUIRE_ALSA_MODE("missing");
    AudioOutput out;
    try {
        out.start(ramp(800, 0.0f), 800, 8000);
        FAIL() << "started without a device";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("audio output"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(out.is_sounding());
    out.stop();
}

}  // namespace
}  // namespace sorvane
