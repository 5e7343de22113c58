// The window's longest stall on a one-hour 48 kHz stereo recording: while
// it loads the recording, adds noise to it, filters it, saves the result,
// keeps the design, undoes and redoes the filter, changes the spectrum's
// window, saves all plots and saves and opens the project, how long did its
// event loop go without turning? A 5 ms timer measures
// the longest gap between two of its turns (stall_ms, target 50 ms). And the
// time from Cancel to an unchanged window (cancel_ms, target 200 ms). Each
// row gives its wall time (the Time column and wall_s), the CPU time of the
// GUI thread (the CPU column and gui_cpu_s) and of all threads (cpu_s).
// Run: build/default/bench/long_work_window [--benchmark_filter=...]
// SORVANE_LONG_WORK_SECONDS sets the length of the recording (3600); it is
// written to the temporary folder first (691 MB for an hour).
#include "quiet_dialogs.h"
#include "app/main_window.h"
#include "app/window_parts.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/designs_panel.h"
#include "app/panels/export_panel.h"
#include "app/panels/noise_panel.h"
#include "app/panels/spectrum_tab.h"
#include "app/project_menu.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace sorvane;
namespace fs = std::filesystem;

namespace {

// Saves go to fixed paths in the bench's folder (the project to
// "lecture.sorvane", plots into the folder); everything else as QuietDialogs.
class SavingDialogs final : public Dialogs {
public:
    explicit SavingDialogs(QString folder) : folder_(std::move(folder)) {}
    QString open_file(QWidget*, const QString&, const QStringList&) override { return {}; }
    QString save_file(QWidget*, const QString&, const QString& suffix, const QStringList&) override
    {
        return folder_ + (suffix == QStringLiteral("sorvane") ? QStringLiteral("/lecture.sorvane")
                                                               : QStringLiteral("/filtered.wav"));
    }
    QString choose_folder(QWidget*, const QString&) override { return folder_; }
    std::optional<std::complex<double>> root_value(QWidget*, const QString&, std::complex<double>) override
    {
        return std::nullopt;
    }
    void warning(QWidget*, const QString&, const QString& text) override { report(text); }
    bool restore_work(QWidget*, const QString&) override { return false; }
    SaveChoice ask_save_changes(QWidget*, const QString&, const QString&) override { return SaveChoice::discard; }
    void information(QWidget*, const QString&, const QString&) override {}
    void error(QWidget*, const QString&, const QString& text) override { report(text); }

private:
    static void report(const QString& text) { std::fprintf(stderr, "dialog: %s\n", qPrintable(text)); }
    QString folder_;
};

double cpu_s(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Two tones, one per channel, written a minute at a time.
void write_recording(const fs::path& path, int seconds)
{
    constexpr int rate = 48000;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<short> block(static_cast<std::size_t>(rate) * 2 * 60);
    for (int minute = 0; minute * 60 < seconds; ++minute) {
        const int frames = std::min(60, seconds - minute * 60) * rate;
        for (int n = 0; n < frames; ++n) {
            const double t = (static_cast<double>(minute) * 60 * rate + n) / rate;
            block[2 * static_cast<std::size_t>(n)] = static_cast<short>(12000 * std::sin(2 * std::numbers::pi * 440 * t));
            block[2 * static_cast<std::size_t>(n) + 1] =
                static_cast<short>(9000 * std::sin(2 * std::numbers::pi * (200 + 10 * minute) * t));
        }
        sf_writef_short(file, block.data(), frames);
    }
    sf_close(file);
}

// The window and its recording, shared by the rows in their order: load,
// add noise, apply, save, cancel.
struct Bench {
    fs::path folder;
    fs::path recording;
    fs::path project;
    std::unique_ptr<MainWindow> window;
};

Bench& bench()
{
    static Bench b = [] {
        Bench made;
        const char* env = std::getenv("SORVANE_LONG_WORK_SECONDS");
        const int seconds = env ? std::max(1, std::atoi(env)) : 3600;
        made.folder = fs::temp_directory_path() / ("sorvane_long_work_" + std::to_string(::getpid()));
        fs::create_directories(made.folder);
        made.recording = made.folder / "lecture.wav";
        made.project = made.folder / "lecture.sorvane";
        write_recording(made.recording, seconds);
        std::fprintf(stderr, "recording: %d s at 48000 Hz, stereo 16-bit (%.0f MB)\n", seconds,
                     static_cast<double>(fs::file_size(made.recording)) / 1e6);
        made.window = std::make_unique<MainWindow>(std::make_shared<SavingDialogs>(QString::fromStdString(made.folder.string())));
        made.window->resize(1400, 900);
        made.window->show();
        QCoreApplication::processEvents();
        return made;
    }();
    return b;
}

struct Figures {
    double stall_ms = 0;
    double wall_s = 0;
    double cpu_s = 0;       // all threads
    double gui_cpu_s = 0;   // the GUI thread
};

// Runs `start` from the event loop and turns the loop until the window's
// work has ended and one more turn of the timer came, measuring the longest
// gap between two turns of a 5 ms timer.
Figures measure(const std::function<void()>& start)
{
    const BackgroundWork& work = bench().window->controller().work();
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        ++ticks;
    });
    bool started = false;
    const double cpu0 = cpu_s(CLOCK_PROCESS_CPUTIME_ID);
    const double gui0 = cpu_s(CLOCK_THREAD_CPUTIME_ID);
    clock.start();
    ticker.start();
    QTimer::singleShot(0, [&] {
        start();
        started = true;
    });
    // Waiting for events, not polling: the GUI thread's CPU time is what
    // the window spent (the timer wakes the loop every 5 ms).
    // Spectra computed beside the window count as its work: the figure
    // is drawn when they are ready.
    const SpectrumTab& spectrum = window_part<SpectrumTab>(*bench().window);
    while (!started || work.busy() || spectrum.computing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The commit's redraws end with the next turn of the timer.
    const int ended_at = ticks;
    while (ticks < ended_at + 2)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 now = clock.nsecsElapsed();
    ticker.stop();
    return {static_cast<double>(longest) / 1e6, static_cast<double>(now) / 1e9,
            cpu_s(CLOCK_PROCESS_CPUTIME_ID) - cpu0, cpu_s(CLOCK_THREAD_CPUTIME_ID) - gui0};
}

void report(benchmark::State& state, const Figures& f)
{
    state.SetIterationTime(f.wall_s);
    state.counters["stall_ms"] = f.stall_ms;
    state.counters["wall_s"] = f.wall_s;
    state.counters["cpu_s"] = f.cpu_s;
    state.counters["gui_cpu_s"] = f.gui_cpu_s;
}

void BM_Load(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] {
                   window_part<AudioFilePanel>(*bench().window)
                       .load_audio_path(QString::fromStdString(bench().recording.string()));
               }));
}

void BM_AddNoise(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] { window_part<NoisePanel>(*bench().window).add_noise(); }));
}

void BM_ApplyBandStop(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] { bench().window->controller().apply_design({"[1, 0, 1]", "[1, 0.1, 1]", "1.0"}); }));
}

void BM_SaveFilteredAudio(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] { window_part<ExportPanel>(*bench().window).save_filtered_audio(); }));
}

void BM_KeepDesign(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] { window_part<DesignsPanel>(*bench().window).keep_design(); }));
}

void BM_UndoFilter(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] { bench().window->controller().undo(); }));
}

void BM_RedoFilter(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] { bench().window->controller().redo(); }));
}

void BM_RestoreKeptDesign(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] { window_part<DesignsPanel>(*bench().window).restore_design(0); }));
}

void BM_RectangularWindow(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] {
                   bench().window->controller().perform({}, [](Session& s) {
                       return s.set_spectrum_window(SpectrumWindow::rectangular);
                   });
               }));
}

void BM_SaveAllPlots(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] { window_part<ExportPanel>(*bench().window).save_plots(); }));
}

void BM_SaveProject(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] { window_part<ProjectMenu>(*bench().window).save_project(); }));
}

void BM_OpenProject(benchmark::State& state)
{
    for (auto _ : state)
        report(state, measure([] {
                   window_part<ProjectMenu>(*bench().window)
                       .open_project_path(QString::fromStdString(bench().project.string()));
               }));
}

// An application half a second under way is cancelled: the time from the
// click to a window whose document is as it was and whose event loop turns
// again (cancel_ms), and, apart, until the worker has left its last block
// (worker_end_ms).
void BM_CancelApply(benchmark::State& state)
{
    MainWindow& window = *bench().window;
    Controller& controller = window.controller();
    for (auto _ : state) {
        const std::uint64_t revision = controller.session().revision();
        controller.apply_design({"[1, 0]", "[1, 0.1, 1]", "1.0"});
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        auto* cancel = window.findChild<QPushButton*>(QStringLiteral("work_cancel"));
        const double cpu0 = cpu_s(CLOCK_PROCESS_CPUTIME_ID);
        const double gui0 = cpu_s(CLOCK_THREAD_CPUTIME_ID);
        QElapsedTimer clock;
        clock.start();
        cancel->click();
        QCoreApplication::processEvents();
        window.repaint();
        const double cancel_s = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const bool unchanged = !controller.work().busy() && controller.session().revision() == revision;
        controller.work().wait();
        const double worker_s = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(cancel_s);
        state.counters["cancel_ms"] = cancel_s * 1e3;
        state.counters["worker_end_ms"] = worker_s * 1e3;
        state.counters["cpu_s"] = cpu_s(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        state.counters["gui_cpu_s"] = cpu_s(CLOCK_THREAD_CPUTIME_ID) - gui0;
        state.counters["unchanged"] = unchanged ? 1 : 0;
        if (!unchanged)
            state.SkipWithError("the document changed");
    }
}

}  // namespace

BENCHMARK(BM_Load)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddNoise)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyBandStop)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFilteredAudio)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepDesign)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoFilter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedoFilter)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreKeptDesign)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RectangularWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAllPlots)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenProject)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelApply)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench().window.reset();
    fs::remove_all(bench().folder);
    return 0;
}
