// Speed of the spectrogram figure, drawn on the offscreen platform at the
// nominal 1000 x 600 size with one column per pixel of its width:
//  - the three panes of a three-minute 44.1 kHz recording (2048 samples,
//    75 % overlap), computed side by side and drawn;
//  - the filtered pane alone after a new H;
//  - on a one-hour 48 kHz recording, views from the whole hour down to one
//    second, each computed for its range and drawn, with the memory added
//    beyond the recording (the peak resident size over all runs of a view
//    less the size before them);
//  - the readout under the pointer.
// Wall time is what the user waits; the process CPU time is reported beside
// it (the panes use several threads).
// Run: QT_QPA_PLATFORM=offscreen build/.../bench/bench_spectrogram
#include "base/sample_buffer.h"
#include "dsp/spectrogram.h"
#include "figures/figure.h"
#include "figures/figure_export.h"
#include "figures/spectrogram_figure.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <future>
#include <numbers>
#include <random>

using namespace sorvane;

namespace {

constexpr std::size_t columns = Figure::nominal_width_px;

Samples noisy_tones(std::size_t length, int rate, std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    Samples s(length);
    for (std::size_t m = 0; m < s.size(); ++m) {
        const double t = static_cast<double>(m) / rate;
        s[m] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t) +
                                  0.2 * std::sin(2 * std::numbers::pi * 50 * t)) +
               noise(rng);
    }
    return s;
}

constexpr int rate_3min = 44100;

const Samples& three_minutes(int which)
{
    static const Samples clean = noisy_tones(180 * rate_3min, rate_3min, 1);
    static const Samples working = noisy_tones(180 * rate_3min, rate_3min, 2);
    static const Samples filtered = noisy_tones(180 * rate_3min, rate_3min, 3);
    return which == 0 ? clean : which == 1 ? working : filtered;
}

std::shared_ptr<const Spectrogram> pane_of(const Samples& signal, int rate, double from_s, double to_s)
{
    return std::make_shared<const Spectrogram>(
        compute_spectrogram(signal, rate, SpectrogramSettings{}, SpectrogramView{from_s, to_s, columns}));
}

Figure& figure()
{
    static Figure* fig = new Figure;
    return *fig;
}

void BM_ThreePanes_ThreeMinutes(benchmark::State& state)
{
    for (int i = 0; i < 3; ++i)
        benchmark::DoNotOptimize(three_minutes(i).data());   // made before the clock runs
    for (auto _ : state) {
        std::array<std::future<std::shared_ptr<const Spectrogram>>, 3> jobs;
        for (int i = 0; i < 3; ++i)
            jobs[static_cast<std::size_t>(i)] =
                std::async(std::launch::async, [i] { return pane_of(three_minutes(i), rate_3min, 0.0, 180.0); });
        SpectrogramFigureInput input{{{"Clean recording", jobs[0].get()},
                                      {"Working signal", jobs[1].get()},
                                      {"Filtered result", jobs[2].get()}},
                                     rate_3min,
                                     180.0,
                                     SpectrogramSettings{}};
        draw_spectrogram(figure(), input, SpectrogramLook{});
        figure().replot(QCustomPlot::rpImmediateRefresh);
    }
}

void BM_FilteredPane_NewH(benchmark::State& state)
{
    SpectrogramFigureInput input{{{"Clean recording", pane_of(three_minutes(0), rate_3min, 0.0, 180.0)},
                                  {"Working signal", pane_of(three_minutes(1), rate_3min, 0.0, 180.0)},
                                  {"Filtered result", nullptr}},
                                 rate_3min,
                                 180.0,
                                 SpectrogramSettings{}};
    draw_spectrogram(figure(), input, SpectrogramLook{});
    figure().replot(QCustomPlot::rpImmediateRefresh);
    for (auto _ : state) {
        set_spectrogram_pane(figure(), 2, pane_of(three_minutes(2), rate_3min, 0.0, 180.0));
        figure().replot(QCustomPlot::rpImmediateRefresh);
    }
}

constexpr int rate_hour = 48000;

const Samples& one_hour()
{
    static const Samples signal = noisy_tones(3600 * static_cast<std::size_t>(rate_hour), rate_hour, 4);
    return signal;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return 0;
}

// Starts a new peak of the resident size at the present size.
void reset_peak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// state.range(0): the width of the view in seconds, starting a quarter of
// the way in.
void BM_OneHour_Zoom(benchmark::State& state)
{
    const Samples& signal = one_hour();   // made before the clock runs
    const auto width_s = static_cast<double>(state.range(0));
    const double from_s = std::min(900.0, 3600.0 - width_s);
    const long before = status_kib("VmRSS");
    reset_peak();
    for (auto _ : state) {
        // Three panes, as the tab shows them.
        std::array<std::future<std::shared_ptr<const Spectrogram>>, 3> jobs;
        for (auto& job : jobs)
            job = std::async(std::launch::async,
                             [&signal, from_s, width_s] { return pane_of(signal, rate_hour, from_s, from_s + width_s); });
        SpectrogramFigureInput input{
            {{"Clean recording", jobs[0].get()}, {"Working signal", jobs[1].get()}, {"Filtered result", jobs[2].get()}},
            rate_hour,
            3600.0,
            SpectrogramSettings{}};
        draw_spectrogram(figure(), input, SpectrogramLook{});
        figure().axisRect(0)->axis(QCPAxis::atBottom)->setRange(from_s, from_s + width_s);
        figure().replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["added_MiB"] = static_cast<double>(status_kib("VmHWM") - before) / 1024.0;
}

void BM_HoverReadout(benchmark::State& state)
{
    SpectrogramFigureInput input{{{"Clean recording", pane_of(three_minutes(0), rate_3min, 0.0, 180.0)},
                                  {"Working signal", pane_of(three_minutes(1), rate_3min, 0.0, 180.0)},
                                  {"Filtered result", pane_of(three_minutes(2), rate_3min, 0.0, 180.0)}},
                                 rate_3min,
                                 180.0,
                                 SpectrogramSettings{}};
    draw_spectrogram(figure(), input, SpectrogramLook{});
    figure().replot(QCustomPlot::rpImmediateRefresh);
    const QRect area = spectrogram_areas(figure())[1]->rect();
    int step = 0;
    for (auto _ : state) {
        const QPointF at(area.left() + (step * 37) % area.width(), area.top() + (step * 53) % area.height());
        benchmark::DoNotOptimize(figure().readout_at(at));
        ++step;
    }
}

// The spectrogram of "Save All Plots" and `--plots` split into its steps:
// the two panes computed (1000 columns), the figure drawn, rendered at
// 300 dpi, and encoded as PNG.
void BM_PlotFile(benchmark::State& state)
{
    const int step = static_cast<int>(state.range(0));
    std::shared_ptr<const Spectrogram> working = pane_of(three_minutes(1), rate_3min, 0.0, 180.0);
    std::shared_ptr<const Spectrogram> filtered = pane_of(three_minutes(2), rate_3min, 0.0, 180.0);
    const auto draw = [&] {
        draw_spectrogram(figure(),
                         {{{"Working signal", working}, {"Filtered result", filtered}}, rate_3min, 180.0,
                          SpectrogramSettings{}},
                         SpectrogramLook{});
    };
    draw();
    const QImage image = render_figure(figure());
    for (auto _ : state) {
        switch (step) {
        case 0:
            working = pane_of(three_minutes(1), rate_3min, 0.0, 180.0);
            filtered = pane_of(three_minutes(2), rate_3min, 0.0, 180.0);
            break;
        case 1: draw(); break;
        case 2: benchmark::DoNotOptimize(render_figure(figure()).constBits()); break;
        default: benchmark::DoNotOptimize(encode_png(image).size()); break;
        }
    }
    state.SetLabel(step == 0 ? "compute" : step == 1 ? "draw" : step == 2 ? "render 300 dpi" : "encode PNG");
}

}  // namespace

BENCHMARK(BM_PlotFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_ThreePanes_ThreeMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FilteredPane_NewH)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_OneHour_Zoom)
    ->Arg(3600)
    ->Arg(600)
    ->Arg(60)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_HoverReadout)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
