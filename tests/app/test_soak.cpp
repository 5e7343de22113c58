#include "app/window_parts.h"
#include "app/player.h"
#include "app/main_window.h"
#include "app/panels/playback_panel.h"
#include "app/panels/time_domain_tab.h"
#include "dsp/pole_zero.h"
#include "recording_dialogs.h"
#include "support/background_load.h"
#include "support/captured_sound.h"
#include "support/wav_fixture.h"

#include <QCheckBox>
#include <QPushButton>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

// The window left playing a loop for a long while, under a background load
// on every core, on ALSA's capturing device (run_with_alsa.sh capture): at a
// steady pace a change comes, in turn an A/B/C switch, a new H, noise on or
// off, and the release of a dragged root (an edited H applied). The stream
// has no underflow and no click, and the resident memory stays flat.
//
// SORVANE_SOAK_SECONDS sets the length (default 60 s, with a change every
// 200 ms; from 600 s on, one a second). Without it, SORVANE_STRESS_CHANGES
// (the sanitizer runs) shortens the default in proportion to its 1000.
//
// The captured file is read as it grows, and what has been read is punched
// out of it, so an hour's run takes neither the memory nor the disk of an
// hour's sound.

using sorvane::testing::BackgroundLoad;
using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

constexpr int rate = 8000;
constexpr std::size_t fade_frames = 80;   // the player's 10 ms crossfade at 8 kHz
constexpr std::size_t segment_start = 2000;
constexpr std::size_t segment_end = 12000;

std::size_t resident_bytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

int soak_seconds()
{
    if (std::getenv("SORVANE_SOAK_SECONDS"))
        return sorvane::testing::count_from_env("SORVANE_SOAK_SECONDS", 60);
    return std::max(10, sorvane::testing::count_from_env("SORVANE_STRESS_CHANGES", 1000) * 60 / 1000);
}

// What any sound the loop can play allows from one sample to the next: the
// largest step within a source (the wrap from the segment's end to its start
// included) plus what a crossfade adds, the spread between sources at one
// frame over the fade's length. Kept per frame, so it costs the same however
// many sources the run goes through.
class Allowance {
public:
    Allowance() : lo_(segment_end, 1e9f), hi_(segment_end, -1e9f) {}

    void add(const sorvane::SampleBuffer& source)
    {
        if (!source)
            return;
        const std::vector<float>& s = *source;
        for (std::size_t f = segment_start; f < segment_end; ++f) {
            lo_[f] = std::min(lo_[f], s[f]);
            hi_[f] = std::max(hi_[f], s[f]);
            spread_ = std::max(spread_, hi_[f] - lo_[f]);
            const std::size_t before = f == segment_start ? segment_end - 1 : f - 1;
            step_ = std::max(step_, std::abs(s[f] - s[before]));
        }
    }

    [[nodiscard]] float allowed() const { return step_ + spread_ / static_cast<float>(fade_frames) + 1e-5f; }

private:
    std::vector<float> lo_;
    std::vector<float> hi_;
    float step_ = 0.0f;
    float spread_ = 0.0f;
};

// Follows the captured file: the largest step between neighbouring samples
// from the first sound on.
class CapturedSteps {
public:
    // Reads what has been captured since the last call.
    void read_more()
    {
        const int fd = ::open(std::getenv("SORVANE_PLAYED_FILE"), O_RDONLY);
        if (fd < 0)
            return;
        std::vector<float> block(1 << 16);
        for (;;) {
            const ssize_t got = ::pread(fd, block.data(), block.size() * sizeof(float), static_cast<off_t>(offset_));
            if (got <= 0)
                break;
            const std::size_t n = static_cast<std::size_t>(got) / sizeof(float);
            if (n == 0)
                break;
            for (std::size_t i = 0; i < n; ++i)
                take(block[i]);
            offset_ += n * sizeof(float);
        }
        ::close(fd);
        const int wfd = ::open(std::getenv("SORVANE_PLAYED_FILE"), O_WRONLY);
        if (wfd >= 0) {
            ::fallocate(wfd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(offset_));
            ::close(wfd);
        }
    }

    [[nodiscard]] float largest_step() const { return largest_; }
    [[nodiscard]] std::size_t samples() const { return samples_; }
    [[nodiscard]] std::size_t where() const { return where_; }

private:
    void take(float v)
    {
        if (!started_) {
            if (v == 0.0f)
                return;
            started_ = true;
            last_ = v;
        }
        const float step = std::abs(v - last_);
        if (step > largest_) {
            largest_ = step;
            where_ = samples_;
        }
        last_ = v;
        ++samples_;
    }

    std::size_t offset_ = 0;
    bool started_ = false;
    float last_ = 0.0f;
    float largest_ = 0.0f;
    std::size_t samples_ = 0;
    std::size_t where_ = 0;
};

constexpr std::array<const char*, 3> preset_buttons{"preset_bandstop", "preset_bandpass", "preset_allpass"};
constexpr std::array<const char*, 3> source_buttons{"source_a_button", "source_b_button", "source_c_button"};

}  // namespace

class SoakTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_;
    std::filesystem::path recording_;
    std::unique_ptr<sorvane::MainWindow> window_;
    std::shared_ptr<RecordingDialogs> dialogs_;

    sorvane::PlaybackPanel& panel() { return window_part<sorvane::PlaybackPanel>(*window_); }
    sorvane::Player& player() { return window_->controller().player(); }
    const sorvane::SessionState& state() { return window_->session().state(); }
    QPushButton* button(const char* name) { return window_->findChild<QPushButton*>(QLatin1String(name)); }

    // Change `n` of the run: switches, new H, noise, and drag releases in turn.
    void change(int n)
    {
        const int kind = n % 4;
        const int round = n / 4;
        if (kind == 0) {
            button(source_buttons[static_cast<std::size_t>(round % 3)])->click();
        } else if (kind == 1) {
            button(preset_buttons[static_cast<std::size_t>(round % 3)])->click();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        } else if (kind == 2) {
            // The filtered sound is dropped with the noise it was made
            // from, and its playback with it: the noise changes while the
            // recording sounds.
            if (player().sounding() == sorvane::Source::filtered)
                button(source_buttons[0])->click();
            if (state().has_noise)
                window_part<sorvane::NoisePanel>(*window_).reset_to_original();
            else
                window_part<sorvane::NoisePanel>(*window_).add_noise();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        } else {
            // A root dragged and let go: the tab applies the edited H from
            // its coefficients, as here (a pole pair's damping moved, H(0)
            // kept).
            QVERIFY(state().current_filter);
            sorvane::AnalogFilter edited = *state().current_filter;
            if (edited.den.size() >= 2)
                edited.den[edited.den.size() - 2] *= round % 2 == 0 ? 1.1 : 1.0 / 1.1;
            QVERIFY(window_->controller().apply_coefficients(sorvane::coefficients_text(edited.num),
                                                             sorvane::coefficients_text(edited.den)));
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        }
    }

private slots:
    void initTestCase()
    {
        if (!sorvane::testing::capturing())
            QSKIP("needs run_with_alsa.sh capture");
        const std::size_t n = 2 * rate;
        std::vector<double> samples(n);
        for (std::size_t f = 0; f < n; ++f)
            samples[f] = 0.1 + 0.6 * static_cast<double>(f) / static_cast<double>(n) +
                         0.1 * std::sin(2.0 * std::numbers::pi * 50.0 * static_cast<double>(f) / rate);
        recording_ = dir_.file("ramp.wav");
        sorvane::testing::write_sound_file(recording_, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples);
    }

    void loopedPlaybackStaysWholeAndMemoryFlat()
    {
        const int seconds = soak_seconds();
        const int interval_ms = seconds >= 600 ? 1000 : 200;
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(recording_.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(state().working_signal);
        window_->findChild<QCheckBox*>(QStringLiteral("loop_toggle"))->setChecked(true);
        window_part<sorvane::TimeDomainTab>(*window_).choose_segment(0.25, 1.5);
        QCOMPARE(player().start_frame(), segment_start);
        button(preset_buttons[0])->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(state().filtered_audio);

        Allowance allowance;
        allowance.add(state().clean_recording);
        allowance.add(state().working_signal);
        allowance.add(state().filtered_audio);
        CapturedSteps steps;

        int changes = 0;
        std::size_t rss_early = 0;
        const std::size_t rss_start = resident_bytes();
        {
            const BackgroundLoad load;
            panel().play_original();
            QVERIFY(player().is_playing());
            QElapsedTimer clock;
            clock.start();
            const qint64 end_ms = qint64{seconds} * 1000;
            const qint64 early_ms = std::min<qint64>(60000, end_ms / 3);
            qint64 next_change = interval_ms;
            // Every planned change is made even where a slow build (the
            // sanitizers) takes longer than an interval over one: the run
            // lasts until the time is up and the changes are all made.
            const int planned = seconds * 1000 / interval_ms;
            while (clock.elapsed() < end_ms || changes < planned) {
                QCoreApplication::processEvents();
                if (clock.elapsed() >= next_change) {
                    change(changes++);
                    if (QTest::currentTestFailed())
                        return;
                    allowance.add(state().clean_recording);
                    allowance.add(state().working_signal);
                    allowance.add(state().filtered_audio);
                    QVERIFY2(player().is_playing(), qPrintable("stopped after change " + QString::number(changes)));
                    next_change += interval_ms;
                    steps.read_more();
                }
                if (rss_early == 0 && clock.elapsed() >= early_ms)
                    rss_early = resident_bytes();
                QThread::msleep(2);
            }
            steps.read_more();
            panel().stop_audio();
        }
        steps.read_more();
        const std::size_t rss_end = resident_bytes();
        const std::uint64_t underflows = player().output().underflow_count();
        qInfo("soak: %d s, %d changes, %zu samples, underflows %llu, largest step %.6f (allowed %.6f) at sample %zu, "
              "RSS start %.1f MiB, early %.1f MiB, end %.1f MiB",
              seconds, changes, steps.samples(), static_cast<unsigned long long>(underflows), double(steps.largest_step()),
              double(allowance.allowed()), steps.where(), double(rss_start) / 1048576.0, double(rss_early) / 1048576.0,
              double(rss_end) / 1048576.0);

        QVERIFY(steps.samples() > std::size_t{2} * (segment_end - segment_start));
        QCOMPARE(underflows, std::uint64_t{0});
        QVERIFY2(steps.largest_step() <= allowance.allowed(), "a click in the captured sound");
        QVERIFY(rss_early > 0);
#if !defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer keeps freed memory in quarantine, so resident
        // memory says nothing about leaks there (its leak check does).
        QVERIFY2(rss_end <= rss_early + 5 * 1024 * 1024, "resident memory grew by more than 5 MiB");
#endif
    }
};

QTEST_MAIN(SoakTest)
#include "test_soak.moc"
