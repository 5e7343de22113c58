// The window's answer to the two everyday changes on a three-minute 44.1 kHz
// recording: from "Apply Custom Filter" (a new H(s) each time), and from
// "Add Noise" (a fresh draw each time), to every view redrawn and painted.
// Offscreen, window 1400 x 900, the spectrum tab shown.
// Run: QT_QPA_PLATFORM=offscreen build/.../bench/bench_window
#include "app/window_parts.h"
#include "quiet_dialogs.h"
#include "wait_for_work.h"
#include "app/main_window.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/filter_design_panel.h"
#include "app/panels/noise_panel.h"
#include "media/wav_writer.h"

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

// Two tones and noise, as bench/cli_whole_run.sh uses.
MainWindow& window()
{
    static MainWindow* w = [] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "sorvane_bench_window.wav";
        std::vector<float> samples(static_cast<std::size_t>(180 * 44100));
        std::mt19937 rng(1);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double t = static_cast<double>(n) / 44100.0;
            samples[n] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                                            0.3 * std::sin(2 * std::numbers::pi * 5000.0 * t)) +
                         noise(rng);
        }
        write_wav16(path, 44100, samples);
        auto* win = new MainWindow(std::make_shared<QuietDialogs>());
        win->resize(1400, 900);
        win->show();
        window_part<sorvane::AudioFilePanel>(*win).load_audio_path(QString::fromStdString(path.string()));
        sorvane::testing::wait_for_work(*win);
        std::filesystem::remove(path);
        QApplication::processEvents();
        return win;
    }();
    return *w;
}

void apply(MainWindow& w, const char* numerator, const char* denominator)
{
    w.findChild<QPlainTextEdit*>(QStringLiteral("numerator_entry"))->setPlainText(QString::fromUtf8(numerator));
    w.findChild<QPlainTextEdit*>(QStringLiteral("denominator_entry"))->setPlainText(QString::fromUtf8(denominator));
    window_part<sorvane::FilterDesignPanel>(w).apply_custom_filter();
    sorvane::testing::wait_for_work(w);
}

// From the press to every view drawn for the new result: the recording
// filtered, the spectrum (one new transform), waveforms, Bode plot, planes.
void BM_WindowApplyFilter(benchmark::State& state)
{
    MainWindow& w = window();
    apply(w, "[1, 0, 1]", "[1, 0.1, 1]");
    bool other = false;
    for (auto _ : state) {
        other = !other;
        if (other)
            apply(w, "[1, 0, 4]", "[1, 0.2, 4]");
        else
            apply(w, "[1, 0, 1]", "[1, 0.1, 1]");
    }
}
BENCHMARK(BM_WindowApplyFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the press to every view drawn for the new working signal: a fresh
// draw of noise (the filtered result is cleared), its spectrum and waveform.
void BM_WindowAddNoise(benchmark::State& state)
{
    MainWindow& w = window();
    for (auto _ : state) {
        window_part<sorvane::NoisePanel>(w).add_noise();
        sorvane::testing::wait_for_work(w);
    }
}
BENCHMARK(BM_WindowAddNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
