// The window's longest stall on a one-hour 48 kHz stereo recording: while
// it loads the recording, adds noise to it, filters it and saves the result,
// how long did its event loop go without turning? And from Cancel to an
// unchanged window. A timer that asks to run every millisecond measures
// the longest gap between two of its turns; wall time and CPU time (all
// threads, and the GUI thread alone) go beside each figure.
// Run: QT_QPA_PLATFORM=offscreen build/.../bench/long_work_window [SECONDS]
// (the recording is written to the temporary folder first: 691 MB for an hour).
#include "quiet_dialogs.h"
#include "app/main_window.h"
#include "app/window_parts.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/export_panel.h"
#include "app/panels/filter_design_panel.h"
#include "app/panels/noise_panel.h"

#include <sndfile.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

using namespace sorvane;
namespace fs = std::filesystem;

namespace {

// Saves go to a fixed path; everything else as QuietDialogs.
class SavingDialogs final : public Dialogs {
public:
    explicit SavingDialogs(QString save_path) : save_path_(std::move(save_path)) {}
    QString open_file(QWidget*, const QString&, const QStringList&) override { return {}; }
    QString save_file(QWidget*, const QString&, const QString&, const QStringList&) override { return save_path_; }
    QString choose_folder(QWidget*, const QString&) override { return {}; }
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
    QString save_path_;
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

struct Figures {
    double stall_ms = 0;
    double wall_s = 0;
    double cpu_s = 0;       // all threads
    double gui_cpu_s = 0;   // the GUI thread
};

// Runs `start` from the event loop and turns the loop until `done`,
// measuring the longest gap between two turns of a 1 ms timer.
Figures measure(const std::function<void()>& start, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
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
    while (!started || !done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    // The gap that ends with the work is counted too.
    QCoreApplication::processEvents();
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    ticker.stop();
    return {static_cast<double>(longest) / 1e6, static_cast<double>(now) / 1e9,
            cpu_s(CLOCK_PROCESS_CPUTIME_ID) - cpu0, cpu_s(CLOCK_THREAD_CPUTIME_ID) - gui0};
}

void print(const char* what, const Figures& f)
{
    std::printf("%-28s stall %8.1f ms   wall %7.2f s   CPU %7.2f s (GUI thread %6.2f s)\n", what, f.stall_ms,
                f.wall_s, f.cpu_s, f.gui_cpu_s);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3600;
    const fs::path folder = fs::temp_directory_path() / ("sorvane_long_work_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path recording = folder / "lecture.wav";
    const fs::path saved = folder / "filtered.wav";
    write_recording(recording, seconds);
    std::printf("recording: %d s at 48000 Hz, stereo 16-bit (%.0f MB)\n", seconds,
                static_cast<double>(fs::file_size(recording)) / 1e6);

    {
        MainWindow window(std::make_shared<SavingDialogs>(QString::fromStdString(saved.string())));
        window.resize(1400, 900);
        window.show();
        QCoreApplication::processEvents();
        const auto idle = [] { return true; };

        print("load", measure([&] { window_part<AudioFilePanel>(window).load_audio_path(QString::fromStdString(recording.string())); },
                              idle));
        print("add noise", measure([&] { window_part<NoisePanel>(window).add_noise(); }, idle));
        print("apply H (band-stop)", measure([&] {
                  window.controller().apply_design({"[1, 0, 1]", "[1, 0.1, 1]", "1.0"});
              },
                                             idle));
        print("save filtered audio", measure([&] { window_part<ExportPanel>(window).save_filtered_audio(); }, idle));
    }
    fs::remove_all(folder);
    return 0;
}
