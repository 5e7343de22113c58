#include "app/window_parts.h"
#include "app/player.h"
#include "app/main_window.h"
#include "app/panels/designs_panel.h"
#include "app/panels/playback_panel.h"
#include "app/panels/time_domain_tab.h"
#include "figures/playback_marks.h"
#include "recording_dialogs.h"
#include "support/captured_sound.h"
#include "support/wav_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

// Listening through the window's live player on ALSA's capturing device
// (run_with_alsa.sh capture): what the panel's buttons and keys do is read
// back from the samples the device received. The device takes samples far
// faster than real time, so "100 ms" below is 100 ms of sound.

using sorvane::Source;
using sorvane::testing::captured_bytes;
using sorvane::testing::capturing;
using sorvane::testing::played_sound;
using sorvane::testing::played_sound_before_fade_out;
using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

constexpr int rate = 8000;
constexpr std::size_t fade_frames = 80;   // the player's 10 ms crossfade at 8 kHz

struct Walk {
    std::size_t from;
    std::size_t segment_start;
    std::size_t segment_end;
    bool loop;
};

struct Trace {
    std::vector<int> visited;              // index of each steady source, in order
    std::vector<std::size_t> fade_starts;  // sample index of each fade's first sample
    std::size_t wraps = 0;
    std::string fault;                     // empty when the stream is continuous
};

// Follows the captured stream frame by frame from walk.from: every sample is
// one of the candidate buffers at that frame exactly, or, for less than one
// crossfade, a value between them. A gap, a jump of position, a wrong wrap
// or a switch without a fade leaves the candidates and is reported. A
// looping walk crossfades the segment's last 10 ms with its first 10 ms and
// wraps to the frame after them: there a candidate is the mix of the two.
Trace trace(const std::vector<float>& played, const std::vector<sorvane::SampleBuffer>& sources, const Walk& walk)
{
    Trace t;
    const std::size_t tail = walk.loop ? std::min(fade_frames, (walk.segment_end - walk.segment_start) / 2) : 0;
    const std::size_t tail_from = walk.segment_end - tail;
    std::size_t frame = walk.from;
    std::size_t fade_run = 0;
    for (std::size_t i = 0; i < played.size(); ++i) {
        if (frame >= walk.segment_end) {
            if (!walk.loop) {
                t.fault = "sound after the segment's end at sample " + std::to_string(i);
                return t;
            }
            frame = walk.segment_start + tail;
            ++t.wraps;
        }
        const auto heard = [&](const sorvane::SampleBuffer& source) {
            const float v = (*source)[frame];
            if (frame < tail_from)
                return v;
            const std::size_t j = frame - tail_from;
            const float in = static_cast<float>(j + 1) / static_cast<float>(tail);
            return v + in * ((*source)[walk.segment_start + j] - v);
        };
        int match = -1;
        bool ambiguous = false;
        float lo = 1e9f;
        float hi = -1e9f;
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const float v = heard(sources[k]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            if (std::abs(played[i] - v) < 1e-6f) {
                ambiguous = match >= 0;
                match = static_cast<int>(k);
            }
        }
        if (match >= 0) {
            fade_run = 0;
            if (!ambiguous && (t.visited.empty() || t.visited.back() != match))
                t.visited.push_back(match);
        } else {
            if (t.visited.empty()) {
                t.fault = "does not start on a source at sample " + std::to_string(i);
                return t;
            }
            if (played[i] < lo - 1e-6f || played[i] > hi + 1e-6f) {
                t.fault = "off every source at sample " + std::to_string(i);
                return t;
            }
            // One crossfade lasts fade_frames samples; a sample inside it
            // that happens to equal a source (the two results agree there)
            // does not start another.
            if (fade_run == 0 && (t.fade_starts.empty() || i >= t.fade_starts.back() + fade_frames))
                t.fade_starts.push_back(i);
            if (++fade_run >= fade_frames) {
                t.fault = "between sources for a whole fade at sample " + std::to_string(i);
                return t;
            }
        }
        ++frame;
    }
    return t;
}

}  // namespace

class LiveListeningTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_;
    std::unique_ptr<sorvane::MainWindow> window_;
    std::shared_ptr<RecordingDialogs> dialogs_;

    sorvane::PlaybackPanel& panel() { return window_part<sorvane::PlaybackPanel>(*window_); }
    sorvane::Player& player() { return window_->controller().player(); }
    const sorvane::SessionState& state() { return window_->session().state(); }

    // A slow ramp with a 50 Hz ripple: every frame's value differs from its
    // neighbours', so the position shows in the sound.
    void load(double seconds)
    {
        const auto n = static_cast<std::size_t>(seconds * rate);
        std::vector<double> samples(n);
        for (std::size_t f = 0; f < n; ++f)
            samples[f] = 0.1 + 0.6 * static_cast<double>(f) / static_cast<double>(n) +
                         0.1 * std::sin(2.0 * std::numbers::pi * 50.0 * static_cast<double>(f) / rate);
        const auto path = dir_.file("ramp.wav");
        sorvane::testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(state().working_signal);
    }

    void set_filter(const QString& num, const QString& den)
    {
        window_->findChild<QPlainTextEdit*>(QStringLiteral("numerator_entry"))->setPlainText(num);
        window_->findChild<QPlainTextEdit*>(QStringLiteral("denominator_entry"))->setPlainText(den);
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(state().filtered_audio);
    }

    QPushButton* button(const char* name) { return window_->findChild<QPushButton*>(QLatin1String(name)); }
    QCheckBox* toggle(const char* name) { return window_->findChild<QCheckBox*>(QLatin1String(name)); }

    // Lets the sound move on by `frames`, keeping the event loop running.
    [[nodiscard]] bool wait_frames(std::size_t frames)
    {
        const std::size_t target = player().output().frames_played() + frames;
        QElapsedTimer limit;
        limit.start();
        while (player().output().frames_played() < target) {
            if (limit.elapsed() > 20000)
                return false;
            QTest::qWait(1);
        }
        return true;
    }

    void key(Qt::Key k) { QTest::keyClick(window_->windowHandle(), k); }

    // True when the device takes nothing more: the sound has stopped.
    [[nodiscard]] bool device_silent()
    {
        const std::size_t cut = player().output().frames_played();
        const std::size_t captured = captured_bytes();
        QTest::qWait(30);
        return player().output().frames_played() == cut && captured_bytes() == captured;
    }

private slots:
    void init()
    {
        if (!capturing())
            QSKIP("needs run_with_alsa.sh capture");
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
        window_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    }

    void cleanup() { window_.reset(); }

    // Original (noisy), then keys 1 and 3, the C button, key 2: each switch
    // keeps the position, with a fade and no gap, and the buttons follow.
    void switchingKeepsThePosition()
    {
        load(2.0);
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(state().has_noise);
        set_filter(QStringLiteral("[1]"), QStringLiteral("[0.001, 1]"));
        toggle("loop_toggle")->setChecked(true);
        window_part<sorvane::TimeDomainTab>(*window_).choose_start(0.5);
        QCOMPARE(player().start_frame(), std::size_t{4000});

        panel().play_original();
        QVERIFY(player().is_playing());
        QVERIFY(button("source_b_button")->isChecked());
        QVERIFY(wait_frames(3000));
        const auto switch_to = [&](auto action, Source expected, const char* checked) {
            action();
            QCOMPARE(player().output().selected(), expected);
            QVERIFY(button(checked)->isChecked());
            QVERIFY(wait_frames(1500));
        };
        switch_to([&] { key(Qt::Key_1); }, Source::clean, "source_a_button");
        switch_to([&] { key(Qt::Key_3); }, Source::filtered, "source_c_button");
        QVERIFY(!button("source_a_button")->isChecked());
        switch_to([&] { button("source_a_button")->click(); }, Source::clean, "source_a_button");
        switch_to([&] { key(Qt::Key_2); }, Source::working, "source_b_button");
        panel().stop_audio();

        const Trace t = trace(played_sound_before_fade_out(rate),
                              {state().clean_recording, state().working_signal, state().filtered_audio},
                              {4000, 4000, 16000, true});
        QCOMPARE(t.fault, std::string());
        QCOMPARE(t.visited, (std::vector<int>{1, 0, 2, 0, 1}));
        // The visited order pins the four switches; on a loaded machine the
        // trace may also read a loop wrap's edge as the start of a fade.
        QVERIFY(t.fade_starts.size() >= std::size_t{4});
        QVERIFY(t.wraps >= 1);
    }

    // A new H while the filtered result plays, then noise while the
    // original plays: each new buffer is heard from the current position
    // within 100 ms of sound after the action returned.
    void changesAreHeardWhilePlaying()
    {
        load(2.0);
        set_filter(QStringLiteral("[1]"), QStringLiteral("[0.001, 1]"));
        const sorvane::SampleBuffer first = state().filtered_audio;
        toggle("loop_toggle")->setChecked(true);
        panel().play_filtered();
        QVERIFY(wait_frames(2000));
        button("preset_bandstop")->click();   // a preset applies its H at once
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const std::size_t after = player().output().frames_played();
        QVERIFY(state().filtered_audio != first);
        QVERIFY(wait_frames(1000));
        panel().stop_audio();
        Trace t = trace(played_sound_before_fade_out(rate), {first, state().filtered_audio}, {0, 0, 16000, true});
        QCOMPARE(t.fault, std::string());
        QCOMPARE(t.visited, (std::vector<int>{0, 1}));
        QCOMPARE(t.fade_starts.size(), std::size_t{1});
        QVERIFY2(t.fade_starts[0] <= after + rate / 10,
                 qPrintable(QString::number(t.fade_starts[0]) + " > " + QString::number(after)));

        const sorvane::SampleBuffer clean = state().working_signal;
        panel().play_original();
        QVERIFY(wait_frames(2000));
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const std::size_t noisy_at = player().output().frames_played();
        const sorvane::SampleBuffer noisy = state().working_signal;
        QVERIFY(noisy != clean);
        QVERIFY(wait_frames(1000));
        window_part<sorvane::NoisePanel>(*window_).reset_to_original();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(state().working_signal, clean);
        QVERIFY(wait_frames(1000));
        panel().stop_audio();
        t = trace(played_sound_before_fade_out(rate), {clean, noisy}, {0, 0, 16000, true});
        QCOMPARE(t.fault, std::string());
        QCOMPARE(t.visited, (std::vector<int>{0, 1, 0}));
        QVERIFY2(t.fade_starts[0] <= noisy_at + rate / 10,
                 qPrintable(QString::number(t.fade_starts[0]) + " > " + QString::number(noisy_at)));
    }

    // While "C Filtered" loops, a change that takes the result away from
    // the plots takes it from the sound too: once the change is made the
    // device takes nothing more, every sample before the stop's fade-out is
    // of that result, and the status line says why.
    void aResultThePlotsDropIsNoLongerHeard_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("why");
        const QString with_signal = QStringLiteral("the filtered result was discarded with the old working signal");
        QTest::newRow("add noise") << QStringLiteral("add noise") << with_signal;
        QTest::newRow("reset to original") << QStringLiteral("reset") << with_signal;
        QTest::newRow("undo of the first filter")
            << QStringLiteral("undo") << QStringLiteral("the filtered result went with the filter that was undone");
    }
    void aResultThePlotsDropIsNoLongerHeard()
    {
        QFETCH(QString, change);
        QFETCH(QString, why);
        load(2.0);
        if (change == QLatin1String("reset")) {
            window_part<sorvane::NoisePanel>(*window_).add_noise();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        }
        set_filter(QStringLiteral("[1]"), QStringLiteral("[0.001, 1]"));
        const sorvane::SampleBuffer result = state().filtered_audio;
        toggle("loop_toggle")->setChecked(true);
        button("source_c_button")->click();
        QVERIFY(wait_frames(3000));

        if (change == QLatin1String("add noise"))
            button("add_noise_button")->click();
        else if (change == QLatin1String("reset"))
            button("reset_to_original_button")->click();
        else
            window_->controller().undo_action()->trigger();
        QVERIFY(sorvane::testing::wait_for_work(*window_));

        QVERIFY(!state().filtered_audio);
        QVERIFY(device_silent());
        QVERIFY(!player().is_playing());
        QVERIFY(!button("source_c_button")->isChecked());
        QVERIFY2(window_->status_text().contains(why), qPrintable(window_->status_text()));
        const std::vector<float> heard = played_sound_before_fade_out(rate);
        QVERIFY(!heard.empty());
        // A loaded machine may read a loop wrap's edge as a fade: the order
        // of the sources heard is what counts.
        const Trace t = trace(heard, {result}, {0, 0, 16000, true});
        QCOMPARE(t.fault, std::string());
        QCOMPARE(t.visited, std::vector<int>{0});
    }

    // While "C Filtered" plays, undo and redo of H and a kept design made
    // current each give a new result: it is heard from the same position,
    // through one crossfade, within 100 ms of sound after it is made.
    void aReplacedResultIsHeardFromTheSamePosition_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("undo") << QStringLiteral("undo");
        QTest::newRow("redo") << QStringLiteral("redo");
        QTest::newRow("restore a kept design") << QStringLiteral("restore");
    }
    void aReplacedResultIsHeardFromTheSamePosition()
    {
        QFETCH(QString, change);
        load(2.0);
        set_filter(QStringLiteral("[1]"), QStringLiteral("[0.001, 1]"));
        window_part<sorvane::DesignsPanel>(*window_).keep_design();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        set_filter(QStringLiteral("[1]"), QStringLiteral("[0.0005, 1]"));
        if (change == QLatin1String("redo")) {
            window_->controller().undo();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        }
        const sorvane::SampleBuffer first = state().filtered_audio;
        toggle("loop_toggle")->setChecked(true);
        panel().play_filtered();
        QVERIFY(wait_frames(2000));

        if (change == QLatin1String("undo"))
            window_->controller().undo_action()->trigger();
        else if (change == QLatin1String("redo"))
            window_->controller().redo_action()->trigger();
        else
            button("restore_design_0")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const std::size_t after = player().output().frames_played();
        QVERIFY(state().filtered_audio);
        QVERIFY(state().filtered_audio != first);
        QVERIFY(player().is_playing());
        QVERIFY(wait_frames(1000));
        panel().stop_audio();

        const Trace t = trace(played_sound_before_fade_out(rate), {first, state().filtered_audio}, {0, 0, 16000, true});
        QCOMPARE(t.fault, std::string());
        QCOMPARE(t.visited, (std::vector<int>{0, 1}));
        QVERIFY(!t.fade_starts.empty());   // the switch's, and maybe a loop wrap's read as one
        QVERIFY2(t.fade_starts[0] <= after + rate / 10,
                 qPrintable(QString::number(t.fade_starts[0]) + " > " + QString::number(after)));
    }

    // "A Clean" plays on untouched while noise comes and goes: the clean
    // recording did not change, so neither does its sound.
    void noiseLeavesTheCleanSoundAlone()
    {
        load(2.0);
        const sorvane::SampleBuffer clean = state().clean_recording;
        toggle("loop_toggle")->setChecked(true);
        button("source_a_button")->click();
        QVERIFY(wait_frames(2000));
        window_part<sorvane::NoisePanel>(*window_).add_noise();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(state().has_noise);
        QVERIFY(wait_frames(1000));
        window_part<sorvane::NoisePanel>(*window_).reset_to_original();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(wait_frames(1000));
        QVERIFY(player().is_playing());
        panel().stop_audio();
        const Trace t = trace(played_sound_before_fade_out(rate), {clean}, {0, 0, 16000, true});
        QCOMPARE(t.fault, std::string());
        QCOMPARE(t.visited, std::vector<int>{0});
    }

    // Loading another recording while one plays (its unsaved work
    // discarded when asked) ends that sound: nothing of either recording
    // follows, and the status line says why.
    void anotherRecordingEndsTheSound()
    {
        load(2.0);
        const sorvane::SampleBuffer old_signal = state().working_signal;
        toggle("loop_toggle")->setChecked(true);
        panel().play_original();
        QVERIFY(wait_frames(2000));
        dialogs_->save_answers.push_back(sorvane::SaveChoice::discard);
        const auto other = dir_.file("other.wav");
        sorvane::testing::write_sound_file(other, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1,
                                           std::vector<double>(8000, 0.25));
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(other.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(state().recording_path, other);
        QVERIFY(device_silent());
        QVERIFY(!player().is_playing());
        QVERIFY2(window_->status_text().endsWith(QStringLiteral("Playback stopped: a recording was loaded in its place.")),
                 qPrintable(window_->status_text()));
        const Trace t = trace(played_sound_before_fade_out(rate), {old_signal}, {0, 0, 16000, true});
        QCOMPARE(t.fault, std::string());
    }

    // A Shift+drag segment plays in a loop, wrapping at its end, until
    // stopped; the status says the segment's real length.
    void loopWrapsAtTheSegmentsEnd()
    {
        load(2.0);
        window_part<sorvane::TimeDomainTab>(*window_).choose_segment(0.75, 0.5);
        QCOMPARE(player().start_frame(), std::size_t{4000});
        QCOMPARE(window_->findChild<QLineEdit*>(QStringLiteral("playback_duration"))->text(), QStringLiteral("0.250"));
        QVERIFY(window_part<sorvane::TimeDomainTab>(*window_).marks().segment().has_value());
        toggle("loop_toggle")->setChecked(true);
        panel().play_original();
        QCOMPARE(window_->status_text(), QStringLiteral("Looping Original audio: 0.2 seconds from 0.5 s"));
        QVERIFY(wait_frames(4 * 2000));
        QVERIFY(player().is_playing());
        const std::size_t head = *player().playhead();
        QVERIFY(head >= 4000 && head <= 6000);
        panel().stop_audio();
        QVERIFY(!player().is_playing());

        const Trace t = trace(played_sound_before_fade_out(rate), {state().working_signal}, {4000, 4000, 6000, true});
        QCOMPARE(t.fault, std::string());
        QVERIFY(t.wraps >= 3);
        QVERIFY(t.fade_starts.empty());
    }

    // Stops right after two switches, inside their fades: the device gets
    // nothing more, and the buttons show that nothing plays.
    void stopDuringAFadeLeavesNothingSounding()
    {
        load(2.0);
        set_filter(QStringLiteral("[1]"), QStringLiteral("[0.001, 1]"));
        toggle("loop_toggle")->setChecked(true);
        for (int attempt = 0; attempt < 10; ++attempt) {
            panel().play_original();
            QVERIFY(wait_frames(300));
            key(Qt::Key_3);
            key(Qt::Key_1);
            panel().stop_audio();
            QVERIFY(!player().output().is_sounding());
            const std::size_t cut = player().output().frames_played();
            const std::size_t captured = captured_bytes();
            QTest::qWait(30);
            QCOMPARE(player().output().frames_played(), cut);
            QCOMPARE(captured_bytes(), captured);
            QVERIFY(!player().is_playing());
            QVERIFY(!player().playhead().has_value());
            for (const char* name : {"play_original_button", "play_filtered_button", "source_a_button",
                                     "source_b_button", "source_c_button"})
                QVERIFY2(!button(name)->isChecked(), name);
            QCOMPARE(window_->status_text(), QStringLiteral("Audio playback stopped"));
        }
    }

    // Without Loop: from 0.5 s of a 1 s recording with the 5 s duration,
    // the status says the 0.5 s that really play; the device gets exactly
    // that, and the end notice comes once.
    void endNoticeComesOnceWithoutLoop()
    {
        load(1.0);
        QSignalSpy playing(&player(), &sorvane::Player::playing_changed);
        window_part<sorvane::TimeDomainTab>(*window_).choose_start(0.5);
        panel().play_original();
        QCOMPARE(window_->status_text(), QStringLiteral("Playing Original audio for 0.5 seconds..."));
        QTRY_COMPARE_WITH_TIMEOUT(window_->status_text(), QStringLiteral("Finished playing Original audio"), 3000);
        QTest::qWait(300);
        QCOMPARE(playing.count(), 2);
        QCOMPARE(playing.at(0).at(0).toBool(), true);
        QCOMPARE(playing.at(1).at(0).toBool(), false);
        const std::vector<float> played = played_sound();
        QCOMPARE(played.size(), std::size_t{4000});
        const Trace t = trace(played, {state().working_signal}, {4000, 4000, 8000, false});
        QCOMPARE(t.fault, std::string());
    }

    // The Play buttons show what plays, whichever way it was chosen: after a
    // switch to C the lit button is "Play Filtered", never a "Play Original"
    // that reads "Playing Filtered". Space and Shift+Space still start and
    // stop.
    void playButtonsShowTheState()
    {
        load(2.0);
        set_filter(QStringLiteral("[1]"), QStringLiteral("[0.001, 1]"));
        toggle("loop_toggle")->setChecked(true);
        QPushButton* original = panel().play_original_button();
        QPushButton* filtered = panel().play_filtered_button();
        QCOMPARE(original->text(), QStringLiteral("Play Original"));
        QVERIFY(!original->isChecked());

        // Activation may leave the focus on a button, which keeps Space.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        key(Qt::Key_Space);
        QVERIFY(player().is_playing());
        QVERIFY(original->isChecked());
        QCOMPARE(original->text(), QStringLiteral("■ Playing Original"));
        QVERIFY(!filtered->isChecked());
        key(Qt::Key_3);
        QVERIFY(!original->isChecked());
        QCOMPARE(original->text(), QStringLiteral("Play Original"));
        QVERIFY(filtered->isChecked());
        QCOMPARE(filtered->text(), QStringLiteral("■ Playing Filtered"));
        key(Qt::Key_1);
        QVERIFY(!original->isChecked() && !filtered->isChecked());
        QCOMPARE(filtered->text(), QStringLiteral("Play Filtered"));
        QVERIFY(button("source_a_button")->isChecked());
        key(Qt::Key_Space);
        QVERIFY(!player().is_playing());
        QVERIFY(!original->isChecked());
        QCOMPARE(original->text(), QStringLiteral("Play Original"));

        QTest::keyClick(window_->windowHandle(), Qt::Key_Space, Qt::ShiftModifier);
        QVERIFY(filtered->isChecked());
        QCOMPARE(filtered->text(), QStringLiteral("■ Playing Filtered"));
        filtered->click();   // a click starts it anew, as before
        QVERIFY(filtered->isChecked());
        QVERIFY(player().is_playing());
        button("stop_button")->click();
        QVERIFY(!filtered->isChecked());
        QCOMPARE(filtered->text(), QStringLiteral("Play Filtered"));
    }
};

QTEST_MAIN(LiveListeningTest)
#include "test_live_listening.moc"
