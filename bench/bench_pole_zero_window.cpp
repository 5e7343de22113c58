// A root drag in the window, on a three-minute 44.1 kHz recording with H of
// order 10: one drag frame (roots to coefficients, the coefficient boxes,
// both planes and the Bode figure drawn), and one release (H applied to the
// recording, every view redrawn exactly). Offscreen, window 1400 x 900.
// Run: QT_QPA_PLATFORM=offscreen build/.../bench/bench_pole_zero_window
#include "app/window_parts.h"
#include "quiet_dialogs.h"
#include "wait_for_work.h"
#include "app/main_window.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/bode_tab.h"
#include "app/panels/filter_design_panel.h"
#include "app/panels/pole_zero_tab.h"
#include "media/wav_writer.h"
#include "dsp/pole_zero.h"
#include "figures/figure.h"
#include "app/pole_zero/pole_zero_plot.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>

using namespace sorvane;

namespace {

// Butterworth low-pass of the given order at 1 kHz with half as many zeros
// at -2 kHz (as in bench_pole_zero).
AnalogFilter test_filter(int order)
{
    const double wc = 2 * std::numbers::pi * 1000.0;
    std::vector<RootGroup> poles;
    for (int k = 0; k < order / 2; ++k)
        poles.push_back({std::polar(wc, std::numbers::pi * (2.0 * k + 1.0 + order) / (2.0 * order)), 1});
    if (order % 2 == 1)
        poles.push_back({{-wc, 0.0}, 1});
    const std::vector<RootGroup> zeros{{{-2 * wc, 0.0}, order / 2}};
    return {expand_roots(zeros, 1.0), expand_roots(poles, 1.0)};
}

MainWindow& window()
{
    static MainWindow* w = [] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "sorvane_bench_3min.wav";
        std::vector<float> samples(static_cast<std::size_t>(180 * 44100));
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::size_t n = 0; n < samples.size(); ++n)
            samples[n] = 0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(n) / 44100.0)) +
                         noise(rng);
        write_wav16(path, 44100, samples);
        auto* win = new MainWindow(std::make_shared<QuietDialogs>());
        win->show();
        window_part<sorvane::AudioFilePanel>(*win).load_audio_path(QString::fromStdString(path.string()));
        sorvane::testing::wait_for_work(*win);
        std::filesystem::remove(path);
        auto* tabs = win->findChild<QTabWidget*>(QStringLiteral("tabs"));
        tabs->setCurrentWidget(&window_part<sorvane::PoleZeroTab>(*win));
        QApplication::processEvents();
        return win;
    }();
    return *w;
}

// Applies H of the order through the boxes, as typed.
void apply_order(MainWindow& w, int order)
{
    const AnalogFilter h = test_filter(order);
    w.findChild<QPlainTextEdit*>(QStringLiteral("numerator_entry"))->setPlainText(QString::fromStdString(coefficients_text(h.num)));
    w.findChild<QPlainTextEdit*>(QStringLiteral("denominator_entry"))
        ->setPlainText(QString::fromStdString(coefficients_text(h.den)));
    window_part<sorvane::FilterDesignPanel>(w).apply_custom_filter();
    sorvane::testing::wait_for_work(w);
}

void BM_WindowDragFrame(benchmark::State& state)
{
    MainWindow& w = window();
    apply_order(w, static_cast<int>(state.range(0)));
    PoleZeroPlot& plot = *window_part<sorvane::PoleZeroTab>(w).plot();
    Figure& bode = *window_part<sorvane::BodeTab>(w).figure();
    const Complex start = plot.form()->den.roots[0].value;
    plot.begin_drag({RootKind::pole, 0});
    int frame = 0;
    for (auto _ : state) {
        plot.drag_to(start * (1.0 + 0.01 * (frame++ % 50)), false);
        plot.replot_now();
        bode.replot(QCustomPlot::rpImmediateRefresh);
    }
    plot.end_drag();
}
BENCHMARK(BM_WindowDragFrame)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

// From the release to every view drawn for the new H: the recording
// filtered, the spectrum, waveforms, Bode plot and planes redrawn.
void BM_WindowRelease(benchmark::State& state)
{
    MainWindow& w = window();
    apply_order(w, static_cast<int>(state.range(0)));
    PoleZeroPlot& plot = *window_part<sorvane::PoleZeroTab>(w).plot();
    const Complex start = plot.form()->den.roots[0].value;
    int frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        plot.begin_drag({RootKind::pole, 0});
        plot.drag_to(start * (1.0 + 0.01 * (1 + frame++ % 20)), false);
        QApplication::processEvents();
        state.ResumeTiming();
        plot.end_drag();
        sorvane::testing::wait_for_work(w);
    }
}
BENCHMARK(BM_WindowRelease)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
