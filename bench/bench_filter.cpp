// Filtering a three-minute 44.1 kHz recording: targets are 40 ms for a
// second-order H(s), 150 ms for a tenth-order one and 300 ms for a
// twentieth-order one (a Butterworth low-pass at 1 kHz).
#include "dsp/digital_filter.h"
#include "dsp/filter_application.h"
#include "dsp/sos.h"
#include "bench_recordings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

using namespace sorvane;

constexpr int rate = bench::recording_rate;
using bench::three_minutes;

const Samples& recording()
{
    static const Samples samples = bench::three_minutes_of_noise();
    return samples;
}

// Analog Butterworth lowpass of the given order at cutoff_hz, expanded from
// its poles into den(s) highest power first.
AnalogFilter butterworth(int order, double cutoff_hz)
{
    const double wc = 2.0 * std::numbers::pi * cutoff_hz;
    std::vector<std::complex<double>> den{1.0};
    for (int k = 0; k < order; ++k) {
        const double angle = std::numbers::pi * (2.0 * k + order + 1) / (2.0 * order);
        const std::complex<double> pole = std::polar(wc, angle);
        den.push_back(0.0);
        for (std::size_t i = den.size() - 1; i > 0; --i)
            den[i] -= pole * den[i - 1];
    }
    AnalogFilter h{{std::pow(wc, order)}, {}};
    for (const auto& c : den)
        h.den.push_back(c.real());
    return h;
}

AnalogFilter filter_of_order(int order)
{
    if (order == 2)
        return {{1.0, 0.0, 1.0}, {1.0, 0.1, 1.0}};  // the band-stop preset
    if (order == 20)
        return butterworth(order, 1000.0);
    return butterworth(order, 5000.0);
}

// The cascade of second-order sections alone, into an output buffer
// allocated once: what the application's filtering costs per sample.
void BM_SosFilterSignal(benchmark::State& state)
{
    const int order = static_cast<int>(state.range(0));
    const SosFilter sos = design_sos(filter_of_order(order), rate, 1.0);
    const Samples& x = recording();
    Samples y(x.size());
    for (auto _ : state) {
        sos_filter_signal_to_float(sos, x, y);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}

// The single difference equation of full order (kept for the printed
// coefficients), for comparison.
void BM_FilterSignal(benchmark::State& state)
{
    const int order = static_cast<int>(state.range(0));
    const DigitalFilter digital = bilinear(filter_of_order(order), bilinear_constant(rate, 1.0));
    const Samples& x = recording();
    Samples y(x.size());
    for (auto _ : state) {
        filter_signal_to_float(digital, x, y);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}

// The whole application step: roots, transform, pairing, filtering,
// overflow check, float conversion and peak scaling.
void BM_ApplyFilter(benchmark::State& state)
{
    const AnalogFilter h = filter_of_order(static_cast<int>(state.range(0)));
    const Samples& x = recording();
    for (auto _ : state)
        benchmark::DoNotOptimize(apply_filter(h, x, rate, 1.0));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}

// The same cascade telling a progress every 32768 samples, with a watcher
// that reads it each time as the command line's line does: what reporting
// and the chance to cancel cost.
void BM_SosFilterSignalWithProgress(benchmark::State& state)
{
    const int order = static_cast<int>(state.range(0));
    const SosFilter sos = design_sos(filter_of_order(order), rate, 1.0);
    const Samples& x = recording();
    Samples y(x.size());
    double seen = 0.0;
    Progress progress([&seen](const Progress& p) { seen += p.fraction(); });
    for (auto _ : state) {
        sos_filter_signal_to_float(sos, x, y, &progress);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(seen);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}

BENCHMARK(BM_SosFilterSignal)->Arg(1)->Arg(2)->Arg(4)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SosFilterSignalWithProgress)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterSignal)->Arg(1)->Arg(2)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyFilter)->Arg(2)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
