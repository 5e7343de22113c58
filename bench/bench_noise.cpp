// "➕ Add Noise" on recordings of growing length at 44.1 kHz: mean power,
// one Gaussian draw per sample, the double sum, the peak check and the
// conversion back to float. It runs on the GUI thread, so a press on a
// long recording should stay well under a second.
#include "media/noise.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

namespace {

sorvane::Samples recording(std::size_t n)
{
    sorvane::Samples s(n);
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<float>(0.9 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 44100.0));
    return s;
}

void add_noise(benchmark::State& state, sorvane::NoiseMode mode, double level_db)
{
    const auto seconds = static_cast<std::size_t>(state.range(0));
    const sorvane::Samples clean = recording(seconds * 44100);
    std::mt19937_64 rng = sorvane::make_random_generator();
    for (auto _ : state) {
        sorvane::NoiseResult result = sorvane::add_noise(clean, {mode, level_db}, rng);
        benchmark::DoNotOptimize(result.samples.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(clean.size()));
}

}  // namespace

// Seconds of audio: a short clip, a song, ten minutes.
BENCHMARK_CAPTURE(add_noise, snr_20dB, sorvane::NoiseMode::snr, 20.0)
    ->Arg(5)->Arg(180)->Arg(600)->Unit(benchmark::kMillisecond);
// -10 dB of full scale pushes the peak past 1.0, so the rescaling pass runs too.
BENCHMARK_CAPTURE(add_noise, level_minus10dB_rescaled, sorvane::NoiseMode::amplitude, -10.0)
    ->Arg(180)->Unit(benchmark::kMillisecond);
// The draw uses threads of its own: the CPU time of the whole process, which
// is what a grader running many draws side by side pays for each.
BENCHMARK_CAPTURE(add_noise, snr_20dB_all_threads, sorvane::NoiseMode::snr, 20.0)
    ->Arg(180)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
