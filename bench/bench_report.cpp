// Time to build the whole analysis report for filters of growing degree,
// with a three-minute working and filtered signal at 44.1 kHz. Target: under
// 50 ms for any H of degree 10 or less (crossing times are found on the
// exact response, a few dozen matrix exponentials per figure).
#include "dsp/report.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace {

// Butterworth-like denominator of the given degree, cut-off 2*pi*1000 rad/s,
// built from its poles; the numerator is the constant that makes H(0) = 1.
sorvane::AnalogFilter butterworth(int degree)
{
    const double wc = 2.0 * std::numbers::pi * 1000.0;
    std::vector<std::complex<double>> den{1.0};
    for (int k = 0; k < degree; ++k) {
        const double angle = std::numbers::pi * (2.0 * k + degree + 1) / (2.0 * degree);
        const std::complex<double> p = wc * std::polar(1.0, angle);
        den.push_back(0.0);
        for (std::size_t i = den.size() - 1; i > 0; --i)
            den[i] -= p * den[i - 1];
    }
    sorvane::AnalogFilter filter;
    for (const auto& c : den)
        filter.den.push_back(c.real());
    filter.num = {filter.den.back()};
    return filter;
}

void BM_BuildReport(benchmark::State& state)
{
    const int degree = static_cast<int>(state.range(0));
    sorvane::Samples original(44100 * 180);
    sorvane::Samples filtered(original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        original[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        filtered[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i) + 0.1));
    }
    sorvane::ReportInput input{butterworth(degree), 44100,
                               sorvane::make_buffer(std::move(original)),
                               sorvane::make_buffer(std::move(filtered)), true};
    for (auto _ : state)
        benchmark::DoNotOptimize(sorvane::build_report(input));
}
BENCHMARK(BM_BuildReport)->DenseRange(1, 10)->Unit(benchmark::kMillisecond);

void BM_BuildReportPreset(benchmark::State& state)
{
    const sorvane::ReportInput input{{{1, 0, 1}, {1, 0.1, 1}}, 44100, nullptr, nullptr, false};
    for (auto _ : state)
        benchmark::DoNotOptimize(sorvane::build_report(input));
}
BENCHMARK(BM_BuildReportPreset)->Unit(benchmark::kMillisecond);

// Poles five decades apart: the time grid runs at its sample cap.
void BM_BuildReportSpreadPoles(benchmark::State& state)
{
    const sorvane::ReportInput input{{{1e5}, {1, 1e5 + 1, 1e5}}, 44100, nullptr, nullptr, false};
    for (auto _ : state)
        benchmark::DoNotOptimize(sorvane::build_report(input));
}
BENCHMARK(BM_BuildReportSpreadPoles)->Unit(benchmark::kMillisecond);

// A lightly damped pair of degree 10 (five resonances near 1 rad/s): the
// longest time grid a stable H of low degree gets, and many band crossings.
void BM_BuildReportResonant(benchmark::State& state)
{
    std::vector<std::complex<double>> den{1.0};
    for (int k = 0; k < 5; ++k) {
        const std::complex<double> p{-0.01 * (k + 1), 1.0 + 0.2 * k};
        for (const auto& root : {p, std::conj(p)}) {
            den.push_back(0.0);
            for (std::size_t i = den.size() - 1; i > 0; --i)
                den[i] -= root * den[i - 1];
        }
    }
    sorvane::AnalogFilter filter;
    for (const auto& c : den)
        filter.den.push_back(c.real());
    filter.num = {filter.den.back()};
    const sorvane::ReportInput input{filter, 44100, nullptr, nullptr, false};
    for (auto _ : state)
        benchmark::DoNotOptimize(sorvane::build_report(input));
}
BENCHMARK(BM_BuildReportResonant)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
