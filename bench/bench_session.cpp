// The document's own work on a three-minute 44.1 kHz recording: keeping a
// design (its result and that result's spectrum, which the plots draw from
// the Session), undoing the removal of one (the result computed again),
// and the spectrum alone, to see its share.
#include "dsp/spectrum.h"
#include "session/session.h"

#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

namespace {

using namespace sorvane;

// Synthesises the recording on first use and keeps it in the temporary folder for later calls and
// runs. An existing file is taken by its name alone, so a change to the signal below shows only
// once the old file is gone.
std::filesystem::path make_recording()
{
    const auto path = std::filesystem::temp_directory_path() / "sorvane-bench-session-3min-mono.wav";
    if (std::filesystem::exists(path))
        return path;
    constexpr int rate = 44100;
    constexpr std::size_t frames = 180u * rate;
    std::vector<short> data(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // The peaks add up to at most 9000 + 3000 = 12000, inside the 32767 a short can hold.
        data[i] = static_cast<short>(9000 * std::sin(2 * std::numbers::pi * 440 * t) +
                                     3000 * std::sin(2 * std::numbers::pi * 50 * t));
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    sf_writef_short(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
}

// With s² + 98696.044 on top, the zeros lie at ±j314.159 rad/s, which is 50 Hz: the recording's
// weaker tone. The damping term 31.4159 is a tenth of that frequency, so Q is 10.
const FilterDesign notch{"[1, 0, 98696.044]", "[1, 31.4159, 98696.044]", "50"};

Session loaded_session()
{
    Session session;
    if (!session.load(make_recording()).ok())
        throw std::runtime_error("the benchmark's recording could not be loaded");
    return session;
}

void BM_KeepDesign(benchmark::State& state)
{
    Session session = loaded_session();
    for (auto _ : state) {
        if (!session.keep_design(notch).ok())
            state.SkipWithError("keep failed");
        // Removing the design off the clock leaves only the keep timed and stops the list growing
        // from one iteration to the next.
        state.PauseTiming();
        (void)session.remove_design(0);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_KeepDesign)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UndoRemoveDesign(benchmark::State& state)
{
    Session session = loaded_session();
    (void)session.keep_design(notch);
    // Each undo brings the design back, so index 0 is there for the next removal.
    for (auto _ : state) {
        state.PauseTiming();
        (void)session.remove_design(0);
        state.ResumeTiming();
        if (!session.undo().ok())
            state.SkipWithError("undo failed");
    }
}
BENCHMARK(BM_UndoRemoveDesign)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeptResultSpectrum(benchmark::State& state)
{
    Session session = loaded_session();
    (void)session.keep_design(notch);
    // Fetched ahead of the loop, so that only the transform is timed.
    const SampleBuffer result = session.kept_designs().front().filtered_audio;
    for (auto _ : state)
        benchmark::DoNotOptimize(spectrum_db(*result).data());
}
BENCHMARK(BM_KeptResultSpectrum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
