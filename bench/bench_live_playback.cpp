// The live hand-over while the filtered result of a three-minute 44.1 kHz
// recording plays on a loop: from the change made on the controlling (GUI)
// side to the first sample of the new result in the audio callback's
// output. Targets: median <= 50 ms, maximum <= 100 ms. Needs an output
// device; run it on ALSA's null device:
//   tests/playback/run_with_alsa.sh null build/default/bench/bench_live_playback
// On the null device the callback runs back to back, so the figures leave
// out the device's own buffering (one block, a few ms, on a sound card).
#include "playback/audio_output.h"
#include "playback/live_filter.h"
#include "base/error.h"
#include "bench_recordings.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using namespace sorvane;
using Clock = std::chrono::steady_clock;

constexpr int rate = bench::recording_rate;
using bench::three_minutes;

SampleBuffer recording(unsigned seed)
{
    return make_buffer(bench::three_minutes_of_noise(seed));
}

bool start_filtered_loop(AudioOutput& player, benchmark::State& state)
{
    const SampleBuffer working = recording(1);
    player.set_source(Source::clean, working);
    player.set_source(Source::working, working);
    player.set_source(Source::filtered, recording(2));
    LivePlayback p;
    p.source = Source::filtered;
    p.length = three_minutes;
    p.loop = true;
    p.sample_rate = rate;
    try {
        player.play(p);
    } catch (const Error& e) {
        state.SkipWithError(e.what());
        return false;
    }
    return true;
}

// Waits for the callback to write the first sample of a hand-over newer
// than `before`; returns false after 5 s.
bool wait_heard(const AudioOutput& player, std::uint64_t before)
{
    const auto limit = Clock::now() + std::chrono::seconds(5);
    while (player.heard_generation() <= before) {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void report(benchmark::State& state, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

// A new H: re-filtered on the worker, handed to the player, heard.
void BM_FilterChangeHeard(benchmark::State& state)
{
    AudioOutput player;
    if (!start_filtered_loop(player, state))
        return;
    const SampleBuffer working = player.source(Source::working);
    const AnalogFilter filters[] = {{{1.0, 0.0, 1.0}, {1.0, 0.1, 1.0}},   // the band-stop preset
                                    {{6283.0}, {1.0, 6283.0}}};          // 1 kHz first-order lowpass
    // When each result left the worker: the filtering's share of the delay.
    // The worker's own processor time per result shows what the filtering
    // costs on a machine that is not shared with other work.
    std::atomic<Clock::rep> filtered_at{0};
    std::atomic<double> worker_cpu_ms{0.0};
    LiveFilter live(player, [&](std::uint64_t, const SampleBuffer&, const std::string&) {
        filtered_at = Clock::now().time_since_epoch().count();
        timespec cpu{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
        worker_cpu_ms = static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) * 1e-6;
    });
    // As when the live filter is made with the playback, ahead of the first
    // change: it readies the memory of its first result meanwhile.
    live.wait_idle();
    double cpu_before = 0.0;
    std::vector<double> cpu_ms;
    std::vector<double> ms;
    std::vector<double> filtering_ms;
    std::size_t turn = 0;
    for (auto _ : state) {
        const std::uint64_t before = player.heard_generation();
        const auto t0 = Clock::now();
        live.request({filters[turn++ % 2], working, rate, 1000.0});
        if (!wait_heard(player, before)) {
            state.SkipWithError("the new result was never heard");
            break;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000.0);
        live.wait_idle();
        const Clock::time_point done{Clock::duration{filtered_at.load()}};
        filtering_ms.push_back(std::chrono::duration<double, std::milli>(done - t0).count());
        cpu_ms.push_back(worker_cpu_ms.load() - cpu_before);
        cpu_before = worker_cpu_ms.load();
    }
    report(state, std::move(ms));
    if (!filtering_ms.empty()) {
        std::sort(filtering_ms.begin(), filtering_ms.end());
        state.counters["filtering_median_ms"] = filtering_ms[filtering_ms.size() / 2];
        std::sort(cpu_ms.begin() + 1, cpu_ms.end());   // the first includes the worker's start
        state.counters["worker_cpu_median_ms"] = cpu_ms[cpu_ms.size() / 2];
    }
}
BENCHMARK(BM_FilterChangeHeard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A ready buffer (a new working signal after noise, or a finished result):
// set_source, which also measures its RMS, then the callback's pick-up.
void BM_BufferHandOverHeard(benchmark::State& state)
{
    AudioOutput player;
    if (!start_filtered_loop(player, state))
        return;
    const SampleBuffer results[] = {recording(3), recording(4)};
    std::vector<double> ms;
    std::size_t turn = 0;
    for (auto _ : state) {
        const std::uint64_t before = player.heard_generation();
        const auto t0 = Clock::now();
        player.set_source(Source::filtered, results[turn++ % 2]);
        if (!wait_heard(player, before)) {
            state.SkipWithError("the new buffer was never heard");
            break;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000.0);
        // Let the 10 ms crossfade finish so that the next change is not
        // held back by it.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    report(state, std::move(ms));
}
BENCHMARK(BM_BufferHandOverHeard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
