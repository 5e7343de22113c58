#include "app/window_parts.h"
#include "app/player.h"
#include "app/main_window.h"
#include "app/panels/playback_panel.h"
#include "app/panels/time_domain_tab.h"
#include "recording_dialogs.h"
#include "support/background_load.h"
#include "support/captured_sound.h"
#include "support/wav_fixture.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

// The window's live listening under load (a background load on every core),
// on ALSA's capturing device (run_with_alsa.sh capture): a thousand changes
// while the segment loops (switches of A/B/C by key and button, and new H
// from the presets and a typed design), judged from the samples the device
// received; and closing the window, or stopping, at random moments of it. The device takes samples far faster than real time, so
// every wait is counted in frames played, never in time.
//
// SORVANE_STRESS_CHANGES sets the number of changes (default 1000; the
// sanitizer run uses fewer).

using sorvane::Source;
using sorvane::testing::captured_bytes;
using sorvane::testing::capturing;
using sorvane::testing::played_sound;
using sorvane::testing::BackgroundLoad;
using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;
using sorvane::testing::thread_names;

namespace {

constexpr int rate = 8000;
constexpr std::size_t fade_frames = 80;   // the player's 10 ms crossfade at 8 kHz

struct Trace {
    std::size_t steady_changes = 0;   // times the steady source changed
    std::size_t wraps = 0;
    std::string fault;                // empty when the stream is whole
};

// Follows the looping stream frame by frame from `from` (the segment's last
// 10 ms crossfaded into its first at every wrap): every sample is one
// of the candidate buffers at that frame exactly or, for less than one
// crossfade, a value between them that moves from one sample to the next by
// no more than a crossfade can (the largest step of a candidate plus the
// candidates' spread over the fade's length). A gap, a skipped or repeated
// frame, a wrong wrap or a switch without a fade is reported.
Trace trace(const std::vector<float>& played, const std::vector<sorvane::SampleBuffer>& sources, std::size_t from,
            std::size_t segment_start, std::size_t segment_end)
{
    Trace t;
    // At every wrap the segment's last `tail` frames fade into its first
    // ones, and the pass after the wrap goes on from `tail` frames in.
    const std::size_t tail = std::min(fade_frames, (segment_end - segment_start) / 2);
    const std::size_t tail_from = segment_end - tail;
    const auto sample = [&](std::size_t k, std::size_t f) {
        const float x = (*sources[k])[f];
        if (f < tail_from)
            return x;
        const std::size_t j = f - tail_from;
        const float in = static_cast<float>(j + 1) / static_cast<float>(tail);
        return x + in * ((*sources[k])[segment_start + j] - x);
    };
    std::size_t frame = from;
    std::size_t previous_frame = from;
    std::size_t fade_run = 0;
    int steady = -1;
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (frame >= segment_end) {
            frame = segment_start + tail;
            ++t.wraps;
        }
        int match = -1;
        float lo = 1e9f;
        float hi = -1e9f;
        float largest_step = 0.0f;
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const float v = sample(k, frame);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            largest_step = std::max(largest_step, std::abs(v - sample(k, previous_frame)));
            if (std::abs(played[i] - v) < 1e-6f && match < 0)
                match = static_cast<int>(k);
        }
        const std::string where = " at sample " + std::to_string(i) + " (frame " + std::to_string(frame) + ")";
        if (i == 0 && match < 0) {
            t.fault = "does not start on a source" + where;
            return t;
        }
        if (i > 0) {
            const float allowed = largest_step + (hi - lo) / static_cast<float>(fade_frames) + 1e-5f;
            if (std::abs(played[i] - played[i - 1]) > allowed) {
                t.fault = "a jump of " + std::to_string(played[i] - played[i - 1]) + " (a fade allows " +
                          std::to_string(allowed) + ")" + where;
                return t;
            }
        }
        if (match >= 0) {
            fade_run = 0;
            if (steady >= 0 && sample(static_cast<std::size_t>(steady), frame) != sample(static_cast<std::size_t>(match), frame))
                ++t.steady_changes;
            steady = match;
        } else {
            if (played[i] < lo - 1e-6f || played[i] > hi + 1e-6f) {
                t.fault = "off every source" + where;
                return t;
            }
            if (++fade_run >= fade_frames) {
                t.fault = "between sources for a whole fade" + where;
                return t;
            }
        }
        previous_frame = frame;
        ++frame;
    }
    return t;
}

// The filters the test changes H between: three preset buttons and one
// design typed in.
constexpr std::array<const char*, 3> preset_buttons{"preset_bandstop", "preset_bandpass", "preset_allpass"};

}  // namespace

class LiveStressTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_;
    std::filesystem::path recording_;
    std::unique_ptr<sorvane::MainWindow> window_;
    std::shared_ptr<RecordingDialogs> dialogs_;
    std::vector<std::string> baseline_threads_;

    sorvane::PlaybackPanel& panel() { return window_part<sorvane::PlaybackPanel>(*window_); }
    sorvane::Player& player() { return window_->controller().player(); }
    const sorvane::SessionState& state() { return window_->session().state(); }
    QPushButton* button(const char* name) { return window_->findChild<QPushButton*>(QLatin1String(name)); }

    void open_and_load()
    {
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(recording_.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(state().working_signal);
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(state().has_noise);
        window_->findChild<QCheckBox*>(QStringLiteral("loop_toggle"))->setChecked(true);
        window_part<sorvane::TimeDomainTab>(*window_).choose_segment(0.25, 1.5);
        QCOMPARE(player().start_frame(), std::size_t{2000});
    }

    // Changes H: design `which` of the four.
    void change_filter(std::size_t which)
    {
        if (which < preset_buttons.size()) {
            button(preset_buttons[which])->click();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        } else {
            window_->findChild<QPlainTextEdit*>(QStringLiteral("numerator_entry"))->setPlainText(QStringLiteral("[1]"));
            window_->findChild<QPlainTextEdit*>(QStringLiteral("denominator_entry"))
                ->setPlainText(QStringLiteral("[0.001, 1]"));
            window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        }
    }

    // Lets the sound move on by `frames`, keeping the event loop running.
    [[nodiscard]] bool wait_frames(std::size_t frames)
    {
        const std::size_t target = player().output().frames_played() + frames;
        QElapsedTimer limit;
        limit.start();
        while (player().output().frames_played() < target) {
            if (limit.elapsed() > 20000)
                return false;
            QCoreApplication::processEvents();
            QThread::usleep(20);
        }
        return true;
    }

    static std::size_t pause_frames(std::mt19937& random)
    {
        std::uniform_int_distribution<int> kind(0, 3);
        std::uniform_int_distribution<std::size_t> frames(1, 3 * fade_frames);
        return kind(random) == 0 ? 0 : frames(random);
    }

    // One random change: a switch by key or button, or (one time in ten,
    // as it redraws every figure) a new H.
    void random_change(std::mt19937& random, std::vector<sorvane::SampleBuffer>* results)
    {
        std::uniform_int_distribution<int> what(0, 9);
        const int choice = what(random);
        if (choice < 6) {
            QTest::keyClick(window_->windowHandle(), static_cast<Qt::Key>(Qt::Key_1 + choice % 3));
        } else if (choice < 9) {
            std::uniform_int_distribution<int> letter(0, 2);
            const char* names[] = {"source_a_button", "source_b_button", "source_c_button"};
            button(names[letter(random)])->click();
        } else {
            std::uniform_int_distribution<std::size_t> design(0, 3);
            change_filter(design(random));
            QVERIFY(state().filtered_audio);
            if (results)
                results->push_back(state().filtered_audio);
        }
    }

private slots:
    void initTestCase()
    {
        if (!capturing())
            QSKIP("needs run_with_alsa.sh capture");
        // A slow ramp with a 50 Hz ripple: every frame's value differs from
        // its neighbours', so the position shows in the sound.
        const std::size_t n = 2 * rate;
        std::vector<double> samples(n);
        for (std::size_t f = 0; f < n; ++f)
            samples[f] = 0.1 + 0.6 * static_cast<double>(f) / static_cast<double>(n) +
                         0.1 * std::sin(2.0 * std::numbers::pi * 50.0 * static_cast<double>(f) / rate);
        recording_ = dir_.file("ramp.wav");
        sorvane::testing::write_sound_file(recording_, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples);

        // Whatever Qt starts once for the first window stays; the threads
        // counted are those after one window has come and gone.
        open_and_load();
        panel().play_original();
        QVERIFY(wait_frames(1000));
        window_->close();
        window_.reset();
        QCoreApplication::processEvents();
        baseline_threads_ = thread_names();
    }

    void cleanup() { window_.reset(); }

    // Switches (keys 1-3, the A/B/C buttons) and new H (presets, a typed
    // design), in random order and at random moments, some inside the fade
    // of the one before: the stream stays whole and no underflow is
    // reported.
    void aThousandChangesKeepTheStreamWhole()
    {
        const int changes = sorvane::testing::count_from_env("SORVANE_STRESS_CHANGES", 1000);
        open_and_load();
        std::vector<sorvane::SampleBuffer> results;
        for (std::size_t k = 0; k < 4; ++k) {
            change_filter(k);
            results.push_back(state().filtered_audio);
        }
        const std::vector<sorvane::SampleBuffer> sources{state().clean_recording, state().working_signal};

        std::mt19937 random(3);
        {
            const BackgroundLoad load;
            panel().play_original();
            QVERIFY(player().is_playing());
            QVERIFY(wait_frames(500));
            for (int n = 0; n < changes; ++n) {
                random_change(random, &results);
                if (QTest::currentTestFailed())
                    return;
                QVERIFY(wait_frames(pause_frames(random)));
            }
            QVERIFY(wait_frames(3 * fade_frames));
            QVERIFY(player().is_playing());
            panel().stop_audio();
        }
        QCOMPARE(player().output().underflow_count(), std::uint64_t{0});
        QVERIFY(!player().output().has_stream());

        // Every result of the same H holds the same samples: one of each
        // design is candidate enough.
        std::vector<sorvane::SampleBuffer> candidates = sources;
        for (const auto& r : results)
            if (std::none_of(candidates.begin(), candidates.end(), [&](const auto& c) { return *c == *r; }))
                candidates.push_back(r);
        // Stop fades the sound out over its last 10 ms: the trace ends there.
        std::vector<float> played = played_sound();
        played.resize(played.size() - std::min(played.size(), fade_frames));
        const Trace t = trace(played, candidates, 2000, 2000, 12000);
        QVERIFY2(t.fault.empty(), t.fault.c_str());
        QVERIFY(t.wraps >= 2);
        QVERIFY2(t.steady_changes > static_cast<std::size_t>(changes) / 10,
                 qPrintable(QString::number(t.steady_changes) + " changes heard"));
        qInfo("%zu changes heard, %zu wraps, %zu samples followed", t.steady_changes, t.wraps, played.size());
    }

    // Again and again: a window plays a loop and takes changes, then is
    // stopped, closed, or dropped while it sounds, at a random moment.
    // Afterwards no stream is open, the device gets nothing more, and the
    // process runs the threads it ran before.
    void closingAtAnyMomentLeavesNothingRunning()
    {
        const int rounds = std::max(3, sorvane::testing::count_from_env("SORVANE_STRESS_CHANGES", 1000) / 150);
        std::mt19937 random(9);
        const BackgroundLoad load;
        for (int round = 0; round < rounds; ++round) {
            open_and_load();
            panel().play_original();
            std::uniform_int_distribution<int> count(0, 30);
            const int changes = count(random);
            for (int n = 0; n < changes; ++n) {
                random_change(random, nullptr);
                if (QTest::currentTestFailed())
                    return;
                QVERIFY(wait_frames(pause_frames(random)));
            }
            std::uniform_int_distribution<int> ending(0, 2);
            const int how = ending(random);
            const QByteArray what = "round " + QByteArray::number(round) + ", ending " + QByteArray::number(how);
            if (how == 0)
                button("stop_button")->click();
            else if (how == 1)
                QVERIFY(window_->close());
            if (how != 2) {
                QVERIFY2(!player().output().has_stream(), what);
                QVERIFY2(!player().is_playing(), what);
                const std::size_t cut = player().output().frames_played();
                const std::size_t captured = captured_bytes();
                QTest::qWait(20);
                QVERIFY2(player().output().frames_played() == cut, what);
                QVERIFY2(captured_bytes() == captured, what);
            }
            QVERIFY2(player().output().underflow_count() == 0, what);
            window_.reset();
            QCoreApplication::processEvents();
            const std::vector<std::string> now = sorvane::testing::threads_once_settled(baseline_threads_);
            QVERIFY2(now == baseline_threads_,
                     qPrintable(what + ": threads " + QString::fromStdString(sorvane::testing::joined(now)) +
                                "; before " + QString::fromStdString(sorvane::testing::joined(baseline_threads_))));
        }
    }
};

QTEST_MAIN(LiveStressTest)
#include "test_live_stress.moc"
