#include "playback/audio_output.h"

#include "base/error.h"

#include "support/captured_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// These tests drive the real PortAudio path. They run through
// run_with_alsa.sh, which points ALSA's default device at a null, capturing
// or missing device; run directly they skip rather than play out loud.

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::alsa_mode_is;
using testing::played_sound;
using testing::played_sound_before_fade_out;
using testing::read_played;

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


// --- Live playback ---------------------------------------------------------
//
// The sources are coded so that the captured stream shows where it came
// from: source k at frame f is level_k + f * step, exactly representable in
// 32-bit floats. Subtracting f * step along the frames the playback should
// visit leaves the level: one of the sources' levels exactly, or, during a
// crossfade, a value moving monotonically from one level to the next within
// the fade's length. A gap (zeros), a repeated or skipped frame, or a wrong
// loop point shifts the residue off every level for good, and a click is a
// step larger than the fade allows. The fade from A to C never passes
// exactly through B's level at a sample.

constexpr int live_rate = 8000;
constexpr std::size_t fade_frames = 80;   // 10 ms at 8 kHz
constexpr float step = 1.0f / 131072.0f;  // 2^-17
constexpr std::size_t coded_length = 32768;   // 4.1 s; values stay below 1

float level_of(Source s)
{
    switch (s) {
    case Source::clean: return 0.125f;
    case Source::working: return 0.3828125f;   // not on a fade from A to C
    case Source::filtered: return 0.625f;
    }
    return 0.0f;
}

SampleBuffer coded(float level, std::size_t n = coded_length)
{
    Samples s(n);
    for (std::size_t f = 0; f < n; ++f)
        s[f] = level + static_cast<float>(f) * step;
    return make_buffer(std::move(s));
}

struct Walk {
    std::size_t from;
    std::size_t segment_start;
    std::size_t segment_end;
    bool loop;
};

struct Trace {
    std::vector<float> levels;        // the steady levels visited, in order
    std::vector<std::size_t> starts;  // index of the first sample of each fade
    std::size_t wraps = 0;
    std::string fault;                // empty when the stream is continuous
};

// A looping walk crossfades the last `tail` frames of the segment with its
// first ones and wraps to the frame after them: over the tail the coded ramp
// reads as the mix of the two frames.
Trace trace(const std::vector<float>& played, const Walk& walk)
{
    Trace t;
    const std::size_t tail = walk.loop ? std::min(fade_frames, (walk.segment_end - walk.segment_start) / 2) : 0;
    const std::size_t tail_from = walk.segment_end - tail;
    std::size_t frame = walk.from;
    std::size_t fade_run = 0;
    float last = 0.0f;
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (frame >= walk.segment_end) {
            if (!walk.loop) {
                t.fault = "sound after the segment's end at sample " + std::to_string(i);
                return t;
            }
            frame = walk.segment_start + tail;
            ++t.wraps;
        }
        double heard_frame = static_cast<double>(frame);
        if (frame >= tail_from) {
            const std::size_t j = frame - tail_from;
            const double in = static_cast<double>(j + 1) / static_cast<double>(tail);
            heard_frame = (1.0 - in) * static_cast<double>(frame) + in * static_cast<double>(walk.segment_start + j);
        }
        const float r = played[i] - static_cast<float>(heard_frame * static_cast<double>(step));
        bool steady = false;
        for (const Source s : {Source::clean, Source::working, Source::filtered})
            if (std::abs(r - level_of(s)) < 1e-6f) {
                steady = true;
                if (t.levels.empty() || t.levels.back() != level_of(s))
                    t.levels.push_back(level_of(s));
            }
        if (!steady) {
            if (t.levels.empty()) {
                t.fault = "does not start on a source at sample " + std::to_string(i);
                return t;
            }
            if (fade_run == 0)
                t.starts.push_back(i);
            if (++fade_run >= fade_frames) {
                t.fault = "off every source for a whole fade at sample " + std::to_string(i);
                return t;
            }
        } else {
            fade_run = 0;
        }
        // A fade moves by at most the largest gap between levels per fade
        // length each sample; a switch without a fade is a click.
        if (i > 0 && std::abs(r - last) > 0.5f / static_cast<float>(fade_frames) + 1e-6f) {
            t.fault = "jump of " + std::to_string(r - last) + " at sample " + std::to_string(i);
            return t;
        }
        last = r;
        ++frame;
    }
    return t;
}

template <typename Condition>
bool wait_for(Condition condition)
{
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// Waits until the sound has moved on by `frames` from now.
bool wait_frames(const AudioOutput& out, std::size_t frames)
{
    const std::size_t target = out.frames_played() + frames;
    return wait_for([&] { return out.frames_played() >= target; });
}

class LivePlayer : public ::testing::Test {
protected:
    AudioOutput out;

    void SetUp() override
    {
        for (const Source s : {Source::clean, Source::working, Source::filtered})
            out.set_source(s, coded(level_of(s)));
    }

    // Plays the whole coded recording, looping, from `from`.
    void play_looped(Source s, std::size_t from = 0)
    {
        LivePlayback p;
        p.source = s;
        p.length = coded_length;
        p.from = from;
        p.loop = true;
        p.sample_rate = live_rate;
        out.play(p);
    }

    // Makes a change and waits until its first sample is in the output.
    template <typename Change>
    void hand_over(Change change)
    {
        const std::uint64_t before = out.heard_generation();
        change();
        ASSERT_TRUE(wait_for([&] { return out.heard_generation() > before; }));
    }
};

// A, B, C and back, each held for a while: the stream keeps the position
// across every switch, with no gap, and each switch is a fade no longer than
// 10 ms.
TEST_F(LivePlayer, SwitchingKeepsThePosition)
{
    REQUIRE_ALSA_MODE("capture");
    play_looped(Source::clean, 1000);
    ASSERT_TRUE(wait_frames(out, 2000));
    for (const Source s : {Source::working, Source::filtered, Source::clean, Source::filtered}) {
        hand_over([&] { ASSERT_TRUE(out.select(s)); });
        EXPECT_EQ(out.selected(), s);
        ASSERT_TRUE(wait_frames(out, 500));
    }
    out.stop();

    const Trace t = trace(played_sound_before_fade_out(live_rate), {1000, 0, coded_length, true});
    EXPECT_EQ(t.fault, "");
    const std::vector<float> expected{0.125f, 0.3828125f, 0.625f, 0.125f, 0.625f};
    EXPECT_EQ(t.levels, expected);
    EXPECT_EQ(t.starts.size(), 4u);
}

// Switches faster than a fade lasts: each waits for the running fade, and
// the stream stays continuous; it ends on the last choice.
TEST_F(LivePlayer, SwitchesDuringAFadeFollowInTurn)
{
    REQUIRE_ALSA_MODE("capture");
    play_looped(Source::clean);
    ASSERT_TRUE(wait_frames(out, 500));
    for (int round = 0; round < 10; ++round)
        for (const Source s : {Source::working, Source::filtered, Source::clean})
            ASSERT_TRUE(out.select(s));
    hand_over([&] { ASSERT_TRUE(out.select(Source::filtered)); });
    ASSERT_TRUE(wait_frames(out, 2 * fade_frames));
    out.stop();

    const Trace t = trace(played_sound_before_fade_out(live_rate), {0, 0, coded_length, true});
    EXPECT_EQ(t.fault, "");
    ASSERT_FALSE(t.levels.empty());
    EXPECT_EQ(t.levels.back(), level_of(Source::filtered));
}

// A new buffer for the sounding source is heard from the current position
// at most 100 ms of sound after set_source returns.
TEST_F(LivePlayer, AReplacedBufferIsHeardAtOnce)
{
    REQUIRE_ALSA_MODE("capture");
    play_looped(Source::filtered);
    ASSERT_TRUE(wait_frames(out, 1000));
    // The new result sounds like the working signal's level: coded as the
    // second source, so the trace sees filtered -> working.
    const SampleBuffer next = coded(level_of(Source::working));
    const std::uint64_t generation = out.set_source(Source::filtered, next);
    const std::size_t handed_at = out.frames_played();
    ASSERT_GT(generation, 0u);
    ASSERT_TRUE(wait_for([&] { return out.heard_generation() >= generation; }));
    ASSERT_TRUE(wait_frames(out, 200));
    out.stop();
    EXPECT_EQ(out.source(Source::filtered), next);

    const Trace t = trace(played_sound_before_fade_out(live_rate), {0, 0, coded_length, true});
    EXPECT_EQ(t.fault, "");
    const std::vector<float> expected{0.625f, 0.3828125f};
    EXPECT_EQ(t.levels, expected);
    ASSERT_EQ(t.starts.size(), 1u);
    EXPECT_LE(t.starts[0], handed_at + live_rate / 10) << "handed over at " << handed_at;
}

// Replacing a source that is not sounding, or removing the sounding one's
// buffer, changes nothing that is heard.
TEST_F(LivePlayer, ChangesToOtherSourcesAreNotHeard)
{
    REQUIRE_ALSA_MODE("capture");
    play_looped(Source::working);
    ASSERT_TRUE(wait_frames(out, 500));
    EXPECT_EQ(out.set_source(Source::clean, coded(level_of(Source::filtered))), 0u);
    EXPECT_EQ(out.set_source(Source::working, nullptr), 0u);
    EXPECT_FALSE(out.select(Source::working)) << "selected a source without a buffer";
    ASSERT_TRUE(wait_frames(out, 1000));
    out.stop();

    const Trace t = trace(played_sound_before_fade_out(live_rate), {0, 0, coded_length, true});
    EXPECT_EQ(t.fault, "");
    const std::vector<float> expected{0.3828125f};
    EXPECT_EQ(t.levels, expected);
}

struct LoopCase {
    const char* name;
    std::size_t start;
    std::size_t length;
    std::size_t from;
    std::size_t wraps_at;   // the segment's end as played
};

// The loop wraps at the segment's end, again and again, its last 10 ms
// crossfaded with its first 10 ms and going on after them; a segment longer
// than the recording wraps at the recording's end. Nothing else fades there.
TEST_F(LivePlayer, LoopingWrapsAtTheSegmentsEnd)
{
    REQUIRE_ALSA_MODE("capture");
    const LoopCase cases[] = {
        {"inside the recording", 3000, 1200, 3500, 4200},
        {"past the recording's end", 32000, 5000, 32000, coded_length},
    };
    for (const LoopCase& c : cases) {
        {
            AudioOutput player;
            player.set_source(Source::clean, coded(level_of(Source::clean)));
            LivePlayback p;
            p.source = Source::clean;
            p.start = c.start;
            p.length = c.length;
            p.from = c.from;
            p.loop = true;
            p.sample_rate = live_rate;
            player.play(p);
            ASSERT_TRUE(wait_frames(player, 4 * (c.wraps_at - c.start))) << c.name;
            EXPECT_TRUE(player.is_sounding()) << c.name;
            const std::size_t head = player.playhead();
            EXPECT_GE(head, c.start) << c.name;
            EXPECT_LE(head, c.wraps_at) << c.name;
        }
        const Trace t = trace(played_sound_before_fade_out(live_rate), {c.from, c.start, c.wraps_at, true});
        EXPECT_EQ(t.fault, "") << c.name;
        EXPECT_GE(t.wraps, 3u) << c.name;
        EXPECT_TRUE(t.starts.empty()) << c.name << ": a fade of sources at the wrap";
    }
}

// Stopping while fades are running silences the output at once; the next
// playback starts clean, with nothing left of the stopped fade.
TEST_F(LivePlayer, StopDuringAFadeLeavesNothingSounding)
{
    REQUIRE_ALSA_MODE("capture");
    for (int attempt = 0; attempt < 20; ++attempt) {
        play_looped(Source::clean);
        ASSERT_TRUE(wait_frames(out, 300));
        ASSERT_TRUE(out.select(Source::filtered));
        ASSERT_TRUE(out.select(Source::working));
        out.stop();
        EXPECT_FALSE(out.is_sounding());
        const std::size_t cut = out.frames_played();
        const std::size_t captured = read_played().size();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(out.frames_played(), cut) << "attempt " << attempt;
        EXPECT_EQ(read_played().size(), captured) << "sound after stop, attempt " << attempt;
        ASSERT_TRUE(out.select(Source::clean));
    }

    // A fresh playback from frame 5000 (each stream starts a new capture):
    // the clean source alone from its first sample.
    LivePlayback p;
    p.source = Source::clean;
    p.start = 5000;
    p.length = 400;
    p.from = 5000;
    p.sample_rate = live_rate;
    out.play(p);
    ASSERT_TRUE(wait_until_silent(out));
    const std::vector<float> played = played_sound();
    ASSERT_EQ(played.size(), 400u);
    for (std::size_t i = 0; i < 400; ++i)
        ASSERT_EQ(played[i], level_of(Source::clean) + static_cast<float>(5000 + i) * step)
            << "first bad sample " << i;
}

// The end notice of a playback that does not loop comes once, after its
// last sample; a stopped or still looping playback gives none.
TEST_F(LivePlayer, EndNoticeComesOnceAtTheRealEnd)
{
    REQUIRE_ALSA_MODE("capture");
    std::atomic<int> notices{0};
    LivePlayback p;
    p.source = Source::working;
    p.start = 2000;
    p.length = 8000;
    p.from = 4000;
    p.sample_rate = live_rate;
    p.on_end = [&] { ++notices; };
    out.play(p);
    // Read the notice before the count: a notice before the end would see
    // fewer frames.
    ASSERT_TRUE(wait_for([&] { return notices.load() > 0; }));
    EXPECT_EQ(out.frames_played(), 6000u);
    EXPECT_EQ(out.playhead(), 10000u);
    EXPECT_FALSE(out.is_sounding());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(notices.load(), 1);
    const Trace t = trace(played_sound(), {4000, 2000, 10000, false});
    EXPECT_EQ(t.fault, "");
    EXPECT_EQ(played_sound().size(), 6000u);
    out.release_if_finished();
    EXPECT_EQ(out.frames_played(), 6000u);

    // Looping, then turned off: it ends at the segment's end, once.
    notices = 0;
    p.loop = true;
    out.play(p);
    ASSERT_TRUE(wait_frames(out, 20000));
    EXPECT_EQ(notices.load(), 0);
    out.set_looping(false);
    ASSERT_TRUE(wait_for([&] { return notices.load() > 0; }));
    EXPECT_EQ(out.playhead(), 10000u);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(notices.load(), 1);

    // Stopped before its end: no notice, then or later. The device takes
    // sound faster than it plays, so on a loaded machine the whole 4 s may
    // be gone before stop() comes; only a stop that came before the end is
    // judged, and one of five tries must be such a stop.
    p.loop = false;
    p.length = coded_length;
    p.start = 0;
    p.from = 0;
    bool judged = false;
    for (int attempt = 0; attempt < 5 && !judged; ++attempt) {
        notices = 0;
        out.play(p);
        out.stop();
        std::this_thread::sleep_for(50ms);
        if (out.frames_played() < coded_length) {
            judged = true;
            EXPECT_EQ(notices.load(), 0);
        }
    }
    EXPECT_TRUE(judged) << "every playback ended before stop() came";
}

// With matching on, each source plays at the RMS of the quietest one, and
// turning it off fades back to the source's own level without a step.
TEST(LiveLoudness, MatchingPlaysEachSourceAtTheSameLevel)
{
    REQUIRE_ALSA_MODE("capture");
    const std::size_t n = 16000;
    AudioOutput out;
    out.set_source(Source::clean, make_buffer(Samples(n, 0.5f)));
    Samples alternating(n);
    for (std::size_t i = 0; i < n; ++i)
        alternating[i] = i % 2 == 0 ? 0.25f : -0.25f;
    out.set_source(Source::working, make_buffer(std::move(alternating)));
    out.set_source(Source::filtered, make_buffer(Samples(n, 0.0f)));   // silent: ignored
    out.set_match_loudness(true);
    EXPECT_FLOAT_EQ(out.gain(Source::clean), 0.5f);
    EXPECT_FLOAT_EQ(out.gain(Source::working), 1.0f);
    EXPECT_FLOAT_EQ(out.gain(Source::filtered), 1.0f);

    LivePlayback p;
    p.source = Source::clean;
    p.length = n;
    p.loop = true;
    p.sample_rate = live_rate;
    out.play(p);
    ASSERT_TRUE(wait_frames(out, 1000));
    const std::uint64_t before = out.heard_generation();
    out.set_match_loudness(false);
    EXPECT_FLOAT_EQ(out.gain(Source::clean), 1.0f);
    ASSERT_TRUE(wait_for([&] { return out.heard_generation() > before; }));
    ASSERT_TRUE(wait_frames(out, 500));
    out.stop();

    const std::vector<float> played = played_sound_before_fade_out(live_rate);
    ASSERT_GT(played.size(), 1500u);
    EXPECT_EQ(played.front(), 0.25f);
    EXPECT_EQ(played.back(), 0.5f);
    for (std::size_t i = 1; i < played.size(); ++i) {
        ASSERT_GE(played[i], played[i - 1]) << "at " << i;
        ASSERT_LE(played[i] - played[i - 1], 0.25f / static_cast<float>(fade_frames) + 1e-6f) << "at " << i;
    }
}

// The largest step between neighbouring samples.
float largest_step(const std::vector<float>& x, std::size_t from = 1)
{
    float largest = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < x.size(); ++i)
        largest = std::max(largest, std::abs(x[i] - x[i - 1]));
    return largest;
}

// A 440 Hz tone looped over a segment that starts at a zero crossing and
// ends at a crest: a plain wrap would jump by the tone's amplitude, 2.9
// times its largest step. Crossfaded, no step at any wrap is larger than
// the tone's own steps allow (the fade adds at most 2 * amplitude / fade
// length), and the loop sounds again and again.
TEST(LiveLoop, EveryWrapIsFreeOfClicks)
{
    REQUIRE_ALSA_MODE("capture");
    const std::size_t n = 8000;
    Samples tone(n);
    for (std::size_t i = 0; i < n; ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / live_rate));
    const float own_step = largest_step(tone);
    // Frame 1000 is a zero crossing of sin(2 pi 440 k / 8000) (k = 1000 gives
    // 55 whole cycles), 1000 + 1205 lies within a sample of a crest.
    const std::size_t start = 1000;
    const std::size_t length = 1205;
    const float plain_jump = std::abs(tone[start + length - 1] - tone[start]);
    ASSERT_GT(plain_jump, 2.5f * own_step);
    {
        AudioOutput out;
        out.set_source(Source::clean, make_buffer(std::move(tone)));
        LivePlayback p;
        p.source = Source::clean;
        p.start = start;
        p.length = length;
        p.from = start;
        p.loop = true;
        p.sample_rate = live_rate;
        out.play(p);
        ASSERT_TRUE(wait_frames(out, 6 * length));
    }
    const std::vector<float> played = played_sound_before_fade_out(live_rate);
    ASSERT_GT(played.size(), 5 * length);
    // Each pass after the first is 10 ms shorter than the segment.
    EXPECT_LE(largest_step(played), own_step + 2 * 0.5f / static_cast<float>(fade_frames) + 1e-6f)
        << "a click where the plain wrap jumps by " << plain_jump;
}

// Stop fades the sound out over at most 10 ms: the captured sound of a
// constant level ends in a falling ramp no longer than the fade, with no
// step larger than one fade step, and nothing follows once stop() returns.
// The same for a plain playback and for a live one.
TEST(AudioOutputStop, FadesOutWithinTenMilliseconds)
{
    REQUIRE_ALSA_MODE("capture");
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "live" : "plain");
        const float level = 0.5f;
        const std::size_t n = 8000u * 60u;
        std::size_t captured = 0;
        {
            AudioOutput out;
            if (live) {
                out.set_source(Source::working, make_buffer(Samples(n, level)));
                LivePlayback p;
                p.length = n;
                p.loop = true;
                p.sample_rate = live_rate;
                out.play(p);
            } else {
                out.start(make_buffer(Samples(n, level)), n, live_rate);
            }
            ASSERT_TRUE(wait_frames(out, 2000));
            out.stop();
            EXPECT_FALSE(out.is_sounding());
            captured = read_played().size();
            std::this_thread::sleep_for(20ms);
            EXPECT_EQ(read_played().size(), captured) << "sound after stop";
        }
        const std::vector<float> played = played_sound();
        ASSERT_GT(played.size(), 2000u);
        std::size_t ramp = 0;
        while (ramp < played.size() && played[played.size() - 1 - ramp] < level)
            ++ramp;
        EXPECT_GE(ramp, fade_frames - 1) << "the sound was cut, not faded";
        EXPECT_LE(ramp, fade_frames) << "a fade longer than 10 ms";
        EXPECT_LE(largest_step(played), level / static_cast<float>(fade_frames) + 1e-6f);
        EXPECT_LE(played.back(), level / static_cast<float>(fade_frames) + 1e-6f);
    }
}

TEST(LivePlayback, RefusesASourceWithoutBuffer)
{
    REQUIRE_ALSA_MODE("null");
    AudioOutput out;
    LivePlayback p;
    p.source = Source::filtered;
    p.length = 100;
    p.sample_rate = live_rate;
    EXPECT_THROW(out.play(p), Error);
    EXPECT_FALSE(out.is_sounding());
}

}  // namespace
}  // namespace sorvane
