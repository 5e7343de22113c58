#include "playback/live_filter.h"

#include "playback/audio_output.h"
#include "dsp/filter_application.h"

#include "support/captured_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The worker needs no audio device unless something plays; the test that
// listens to the hand-over runs through run_with_alsa.sh capture.

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testing::capturing;

struct Served {
    std::uint64_t request;
    SampleBuffer result;
    std::string error;
};

// Records each result; while `hold` is set the worker waits inside the
// callback, so that requests pile up behind the one it has finished.
class Recorder {
public:
    LiveFilter::ResultHandler handler()
    {
        return [this](std::uint64_t request, SampleBuffer result, const std::string& error) {
            std::unique_lock lock(mutex_);
            served_.push_back({request, std::move(result), error});
            changed_.notify_all();
            changed_.wait(lock, [this] { return !hold_; });
        };
    }
    void hold(bool on)
    {
        const std::lock_guard lock(mutex_);
        hold_ = on;
        changed_.notify_all();
    }
    void wait_for_count(std::size_t n)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return served_.size() >= n; });
    }
    std::vector<Served> served()
    {
        const std::lock_guard lock(mutex_);
        return served_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Served> served_;
    bool hold_ = false;
};

SampleBuffer sine(std::size_t n)
{
    Samples s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
    return make_buffer(std::move(s));
}

const AnalogFilter lowpass{{1000.0}, {1.0, 1000.0}};
const AnalogFilter bandstop{{1.0, 0.0, 1.0}, {1.0, 0.1, 1.0}};

// The result is the session's filtered result for the same H (same
// numbers), and it becomes the player's filtered source.
TEST(LiveFilter, HandsTheFilteredResultToThePlayer)
{
    AudioOutput player;
    Recorder recorder;
    const SampleBuffer working = sine(8000);
    {
        LiveFilter live(player, recorder.handler());
        EXPECT_EQ(live.request({lowpass, working, 8000, 100.0}), 1u);
        live.wait_idle();
    }
    const auto served = recorder.served();
    ASSERT_EQ(served.size(), 1u);
    EXPECT_EQ(served[0].request, 1u);
    EXPECT_EQ(served[0].error, "");
    ASSERT_TRUE(served[0].result);
    EXPECT_EQ(player.source(Source::filtered), served[0].result);
    EXPECT_EQ(*served[0].result, *apply_filter(lowpass, *working, 8000, 100.0));
}

// Requests made while one is being served replace each other: only the
// newest runs next, and it is what the player ends up with.
TEST(LiveFilter, TheNewestWaitingRequestWins)
{
    AudioOutput player;
    Recorder recorder;
    const SampleBuffer working = sine(8000);
    LiveFilter live(player, recorder.handler());
    recorder.hold(true);
    live.request({lowpass, working, 8000, 100.0});
    recorder.wait_for_count(1);   // the worker is now held after request 1
    live.request({bandstop, working, 8000, 1.0});
    live.request({lowpass, working, 8000, 200.0});
    const std::uint64_t last = live.request({bandstop, working, 8000, 2.0});
    recorder.hold(false);
    live.wait_idle();

    const auto served = recorder.served();
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[0].request, 1u);
    EXPECT_EQ(served[1].request, last);
    EXPECT_EQ(player.source(Source::filtered), served[1].result);
    EXPECT_EQ(*served[1].result, *apply_filter(bandstop, *working, 8000, 2.0));
}

// A failed filtering reports the user's message and leaves the player's
// filtered source as it was.
TEST(LiveFilter, AFailureKeepsThePreviousResult)
{
    AudioOutput player;
    const SampleBuffer previous = sine(100);
    player.set_source(Source::filtered, previous);
    Recorder recorder;
    LiveFilter live(player, recorder.handler());
    live.request({{{1.0}, {0.0}}, sine(800), 8000, 100.0});
    live.request({lowpass, nullptr, 8000, 100.0});
    live.wait_idle();
    for (const Served& s : recorder.served()) {
        EXPECT_FALSE(s.result);
        EXPECT_NE(s.error, "");
    }
    EXPECT_EQ(player.source(Source::filtered), previous);
}

// Results are written over the memory of earlier ones once nobody holds
// them: each is still exactly the session's result, one still held elsewhere
// is never written over, and a working signal of another length is served.
TEST(LiveFilter, ResultsWrittenOverEarlierOnesStayExact)
{
    AudioOutput player;
    const SampleBuffer long_signal = sine(8000);
    const SampleBuffer short_signal = sine(3000);
    std::vector<Samples> copies;
    std::vector<const float*> memory;
    SampleBuffer held;   // the first result, kept as a panel would keep it
    LiveFilter live(player, [&](std::uint64_t request, SampleBuffer result, const std::string&) {
        copies.push_back(*result);
        memory.push_back(result->data());
        if (request == 1)
            held = std::move(result);
    });
    std::vector<RefilterJob> jobs;
    for (int k = 0; k < 8; ++k) {
        const SampleBuffer& signal = k == 4 ? short_signal : long_signal;
        jobs.push_back({k % 2 == 0 ? lowpass : bandstop, signal, 8000, 100.0 + 10.0 * k});
        live.request(jobs.back());
        live.wait_idle();
    }
    ASSERT_EQ(copies.size(), jobs.size());
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        const RefilterJob& j = jobs[k];
        EXPECT_EQ(copies[k], *apply_filter(j.filter, *j.working_signal, j.sample_rate, j.design_freq_hz))
            << "request " << k + 1;
    }
    ASSERT_TRUE(held);
    EXPECT_EQ(*held, copies[0]);
    EXPECT_EQ(std::count(memory.begin(), memory.end(), memory[0]), 1) << "the held result was written over";
}

// While the filtered result plays, a new H is heard at the same place,
// faded from the old result to the new one without a step.
TEST(LiveFilterCapture, ANewResultIsHeardCrossfaded)
{
    if (!capturing())
        GTEST_SKIP() << "needs run_with_alsa.sh capture";
    const std::size_t n = 16000;
    AudioOutput player;
    player.set_source(Source::filtered, make_buffer(Samples(n, 0.25f)));
    LivePlayback p;
    p.source = Source::filtered;
    p.length = n;
    p.loop = true;
    p.sample_rate = 8000;
    player.play(p);
    {
        LiveFilter live(player);
        // H = 1 passes the constant working signal, scaled to a peak of 0.95.
        live.request({{{1.0}, {1.0}}, make_buffer(Samples(n, 0.5f)), 8000, 100.0});
        live.wait_idle();
    }
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (player.heard_generation() < 2 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(100us);
    const std::size_t target = player.frames_played() + 400;
    while (player.frames_played() < target && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(100us);
    player.stop();

    // Up to the fade-out of the stop.
    const std::vector<float> played = testing::played_sound_before_fade_out(8000);
    ASSERT_GT(played.size(), 400u);
    EXPECT_EQ(played.front(), 0.25f);
    EXPECT_FLOAT_EQ(played.back(), 0.95f);
    for (std::size_t i = 1; i < played.size(); ++i) {
        ASSERT_GE(played[i], played[i - 1]) << "at " << i;
        ASSERT_LE(played[i] - played[i - 1], 0.7f / 80.0f + 1e-6f) << "step at " << i;
    }
}

}  // namespace
}  // namespace sorvane
