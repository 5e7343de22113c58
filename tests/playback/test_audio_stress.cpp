#include "playback/audio_output.h"
#include "playback/live_filter.h"

#include "support/background_load.h"
#include "support/captured_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

// The live player under load: both cores kept busy by a background load
// while a thousand switches of A/B/C and a thousand new filtered results
// (as the off-thread re-filtering hands them over) reach a looping playback
// from two threads at once. Runs through run_with_alsa.sh on the null device
// (swallows samples far faster than real time) and on the capturing one,
// where the stream the device received is followed sample by sample.
// Nothing here is judged by the clock: the device's speed varies with the
// load, so waits are counted in frames played and the stream is judged from
// its samples.
//
// SORVANE_STRESS_CHANGES sets the number of changes per thread (default
// 1000; the sanitizer run uses fewer).

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::BackgroundLoad;
using testing::alsa_mode_is;
using testing::captured_bytes;
using testing::played_sound;
using testing::thread_names;

bool alsa_mode_set()
{
    return alsa_mode_is("null") || alsa_mode_is("capture");
}

int changes_per_thread()
{
    return testing::count_from_env("SORVANE_STRESS_CHANGES", 1000);
}

// --- Coded sources ---------------------------------------------------------
//
// Code j at frame f plays level(j) + f * step. All values lie in [0.5, 1),
// where floats are spaced 2^-24 apart, so every value is exact. The levels
// are 2^-10 + 2^-24 apart: no two of them differ by a whole number of steps
// (2^-17), so a skipped or repeated frame never turns one code into another
// and is seen at once; and a gap (zeros) or a jump is far off every code.

constexpr int rate = 8000;
constexpr std::size_t fade_frames = 80;   // the player's 10 ms crossfade at 8 kHz
constexpr float step = 1.0f / 131072.0f;  // 2^-17
constexpr std::size_t coded_length = 32768;
constexpr int code_count = 128;
constexpr int code_a = 0;
constexpr int code_b = 64;

float level(int code)
{
    return 0.5f + static_cast<float>(code) * (1.0f / 1024.0f + 1.0f / 16777216.0f);
}

SampleBuffer coded(int code)
{
    Samples s(coded_length);
    for (std::size_t f = 0; f < coded_length; ++f)
        s[f] = level(code) + static_cast<float>(f) * step;
    return make_buffer(std::move(s));
}

// A code for a new filtered result: any but A's, B's and `previous`.
int next_filtered_code(std::mt19937& random, int previous)
{
    std::uniform_int_distribution<int> pick(1, code_count - 1);
    for (;;) {
        const int code = pick(random);
        if (code != code_b && code != previous)
            return code;
    }
}

struct Walk {
    std::size_t from;
    std::size_t segment_start;
    std::size_t segment_end;
    int first_code;
};

struct Trace {
    std::vector<int> codes;   // the codes that sounded steadily, in order
    std::size_t fades = 0;
    std::size_t wraps = 0;
    std::string fault;        // empty when the stream is whole
};

// Follows the stream as the player must have made it: frame by frame from
// walk.from, crossfading into the segment's start over its last 10 ms and
// wrapping, each sample the steady code or,
// after a change, the linear crossfade to the new code over exactly
// fade_frames samples (the k-th at k / fade_frames of the new code). The
// first sample that fits neither is the fault: a gap, a skipped or repeated
// frame, a jump without a fade, a fade cut short or too long.
Trace follow(const std::vector<float>& played, const Walk& walk)
{
    constexpr float tolerance = 2.5e-7f;   // a few roundings at 2^-24; a frame is 2^-17
    Trace t;
    t.codes.push_back(walk.first_code);
    std::size_t frame = walk.from;
    int code = walk.first_code;
    int fading_to = -1;
    std::size_t k = 0;   // samples of the running fade so far
    // At every wrap the segment's last `tail` frames fade into its first
    // ones, and the pass after the wrap goes on from `tail` frames in.
    const std::size_t tail = std::min(fade_frames, (walk.segment_end - walk.segment_start) / 2);
    const std::size_t tail_from = walk.segment_end - tail;
    const auto looped_base = [&](std::size_t f) {
        const float x = static_cast<float>(f) * step;
        if (f < tail_from)
            return x;
        const std::size_t j = f - tail_from;
        const float in = static_cast<float>(j + 1) / static_cast<float>(tail);
        return x + in * (static_cast<float>(walk.segment_start + j) * step - x);
    };
    const auto fade_value = [](int from_code, int to_code, std::size_t kth, float base) {
        const float in = static_cast<float>(kth) / static_cast<float>(fade_frames);
        return in * (level(to_code) + base) + (1.0f - in) * (level(from_code) + base);
    };
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (frame >= walk.segment_end) {
            frame = walk.segment_start + tail;
            ++t.wraps;
        }
        const float base = looped_base(frame);
        const float v = played[i];
        const auto describe = [&](float expected) {
            return "at sample " + std::to_string(i) + " (frame " + std::to_string(frame) + "): " +
                   std::to_string(v) + " where " + std::to_string(expected) + " was due";
        };
        if (fading_to < 0 && std::abs(v - (level(code) + base)) > tolerance) {
            // A fade starts: its first sample is 1/fade_frames of the way
            // to the new code, which tells the code.
            const float aim = level(code) + (v - base - level(code)) * static_cast<float>(fade_frames);
            int nearest = 0;
            for (int c = 1; c < code_count; ++c)
                if (std::abs(level(c) - aim) < std::abs(level(nearest) - aim))
                    nearest = c;
            if (nearest == code || std::abs(level(nearest) - aim) > 1e-4f) {
                t.fault = "a gap or a jump without a fade " + describe(level(code) + base);
                return t;
            }
            fading_to = nearest;
            k = 0;
            ++t.fades;
        }
        if (fading_to >= 0) {
            ++k;
            const float expected = fade_value(code, fading_to, k, base);
            if (std::abs(v - expected) > tolerance) {
                t.fault = "the crossfade from code " + std::to_string(code) + " to " + std::to_string(fading_to) +
                          " broke at its sample " + std::to_string(k) + ", " + describe(expected);
                return t;
            }
            if (k == fade_frames) {
                code = fading_to;
                fading_to = -1;
                t.codes.push_back(code);
            }
        }
        ++frame;
    }
    return t;
}

// Waits until the sound has moved on by `frames` from now; false after 20 s
// of no progress (a stalled stream), never a judgement of speed.
bool wait_frames(const AudioOutput& out, std::size_t frames)
{
    const std::size_t target = out.frames_played() + frames;
    auto limit = std::chrono::steady_clock::now() + 20s;
    std::size_t seen = out.frames_played();
    while (seen < target) {
        std::this_thread::sleep_for(20us);
        const std::size_t now = out.frames_played();
        if (now != seen) {
            seen = now;
            limit = std::chrono::steady_clock::now() + 20s;
        } else if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
    }
    return true;
}

// Most changes come at once, some while a fade runs, some after it.
std::size_t pause_frames(std::mt19937& random)
{
    std::uniform_int_distribution<int> kind(0, 3);
    std::uniform_int_distribution<std::size_t> frames(1, 3 * fade_frames);
    return kind(random) == 0 ? 0 : frames(random);
}

class LiveStress : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!alsa_mode_set())
            GTEST_SKIP() << "needs run_with_alsa.sh null or capture";
        baseline_ = sorvane::testing::baseline_thread_names();
    }

    std::vector<std::string> baseline_;
};

// Two threads change what sounds while the segment loops: the owner switches
// A/B/C, a worker hands over new filtered results. The stream stays whole
// through every change and every wrap, ends on the last choice, and
// PortAudio reports no underflow.
TEST_F(LiveStress, AThousandChangesUnderLoadKeepTheStreamWhole)
{
    const int changes = changes_per_thread();
    std::vector<SampleBuffer> filtered_results;   // every result handed over, kept for the trace
    std::mt19937 worker_random(7);
    int filtered_code = next_filtered_code(worker_random, -1);
    filtered_results.push_back(coded(filtered_code));

    AudioOutput out;
    out.set_source(Source::clean, coded(code_a));
    out.set_source(Source::working, coded(code_b));
    out.set_source(Source::filtered, filtered_results.back());
    LivePlayback p;
    p.source = Source::clean;
    p.start = 1000;
    p.length = 5000;
    p.from = 2500;
    p.loop = true;
    p.sample_rate = rate;

    int last_code = -1;
    {
        const BackgroundLoad load;
        ASSERT_GT(load.running(), 0u);
        out.play(p);
        ASSERT_TRUE(wait_frames(out, 500));

        std::atomic<bool> worker_stalled{false};
        std::thread worker([&] {
            for (int n = 0; n < changes; ++n) {
                filtered_code = next_filtered_code(worker_random, filtered_code);
                filtered_results.push_back(coded(filtered_code));
                out.set_source(Source::filtered, filtered_results.back());
                if (!wait_frames(out, pause_frames(worker_random))) {
                    worker_stalled = true;
                    return;
                }
            }
        });
        // No assertion may leave this block while the worker runs.
        std::mt19937 random(11);
        std::uniform_int_distribution<int> pick(0, 2);
        bool refused = false;
        bool stalled = false;
        for (int n = 0; n < changes && !refused && !stalled; ++n) {
            refused = !out.select(static_cast<Source>(pick(random)));
            stalled = !wait_frames(out, pause_frames(random));
        }
        worker.join();
        ASSERT_FALSE(refused) << "a source with a buffer was refused";
        ASSERT_FALSE(stalled || worker_stalled) << "the stream stalled";

        // The last word: C with a result of its own, heard to the end of its fade.
        last_code = next_filtered_code(worker_random, filtered_code);
        ASSERT_TRUE(out.select(Source::filtered));
        const std::uint64_t last = out.set_source(Source::filtered, coded(last_code));
        ASSERT_GT(last, 0u);
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (out.heard_generation() < last && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(50us);
        ASSERT_GE(out.heard_generation(), last);
        ASSERT_TRUE(wait_frames(out, 3 * fade_frames));
        ASSERT_TRUE(out.is_sounding()) << "the loop ended by itself";
        out.stop();
    }
    EXPECT_EQ(out.underflow_count(), 0u) << "PortAudio reported the device running dry";
    EXPECT_FALSE(out.has_stream());
    EXPECT_EQ(testing::threads_once_settled(baseline_), baseline_) << "threads before: " << testing::joined(baseline_);

    if (alsa_mode_is("capture")) {
        // Stop fades the sound out over its last 10 ms: the trace ends there.
        std::vector<float> played = played_sound();
        played.resize(played.size() - std::min(played.size(), fade_frames));
        const Trace t = follow(played, {2500, 1000, 6000, code_a});
        EXPECT_EQ(t.fault, "");
        EXPECT_EQ(t.codes.back(), last_code) << "did not end on the last choice";
        EXPECT_GT(t.wraps, 2u);
        EXPECT_GT(t.fades, static_cast<std::size_t>(changes) / 10) << "hardly any change was heard";
        std::cout << "[ stress   ] " << t.fades << " crossfades and " << t.wraps << " wraps in " << played.size()
                  << " samples followed\n";
    }
}

// Stopping, or dropping the player, at a random moment of the same traffic
// (with the real re-filtering as the worker, which the player outlives):
// afterwards no stream is open, nothing more reaches the device, and the
// process runs exactly the threads it ran before.
TEST_F(LiveStress, StoppingAtAnyMomentLeavesNothingRunning)
{
    const int rounds = std::max(4, changes_per_thread() / 100);
    Samples tone(16000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(0.07 * static_cast<double>(i)));
    const SampleBuffer working = make_buffer(std::move(tone));
    const SampleBuffer clean = coded(code_a);
    std::mt19937 random(5);

    const BackgroundLoad load;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::uniform_int_distribution<int> ending(0, 2);
        const int how = ending(random);   // 0: stop(); 1: stop() then drop; 2: drop while it sounds
        std::size_t cut = 0;
        std::size_t captured = 0;
        {
            auto out = std::make_unique<AudioOutput>();
            out->set_source(Source::clean, clean);
            out->set_source(Source::working, working);
            out->set_source(Source::filtered, working);
            {
                LiveFilter live(*out);
                LivePlayback p;
                p.source = Source::working;
                p.length = 16000;
                p.loop = true;
                p.sample_rate = rate;
                out->play(p);
                std::uniform_int_distribution<int> count(0, 40);
                const int changes = count(random);
                for (int n = 0; n < changes; ++n) {
                    std::uniform_int_distribution<int> pick(0, 2);
                    ASSERT_TRUE(out->select(static_cast<Source>(pick(random))));
                    const double corner = 200.0 + 50.0 * n;
                    live.request({AnalogFilter{{corner}, {1.0, corner}}, working, rate, 1.0});
                    ASSERT_TRUE(wait_frames(*out, pause_frames(random)));
                }
                if (how != 2) {
                    out->stop();   // the worker may be handing a result over right now
                    cut = out->frames_played();
                    captured = alsa_mode_is("capture") ? captured_bytes() : 0;
                    EXPECT_FALSE(out->is_sounding());
                    EXPECT_FALSE(out->has_stream());
                }
            }   // the re-filtering ends before the player goes
            if (how == 0) {
                std::this_thread::sleep_for(20ms);
                EXPECT_EQ(out->frames_played(), cut) << "samples fed after stop";
                EXPECT_FALSE(out->has_stream()) << "a late result reopened the stream";
            }
            EXPECT_EQ(out->underflow_count(), 0u);
        }
        if (how != 2 && alsa_mode_is("capture")) {
            EXPECT_EQ(captured_bytes(), captured) << "sound reached the device after stop";
        }
        EXPECT_EQ(testing::threads_once_settled(baseline_), baseline_) << "threads before: " << testing::joined(baseline_);
    }
}

}  // namespace
}  // namespace sorvane
