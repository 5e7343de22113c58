/*
 * Drives the main window's playback panel as a user would and checks three outcomes: the status
 * line, the recorded dialogs and whether the player reports sound. Each test gets a newly opened
 * window, loads a generated recording, starts or stops playback and then lets the event loop run,
 * because the end-of-playback notice arrives from a timer. Tests that expect silence therefore
 * wait past the moment the notice would have been due.
 */
#include "app/window_parts.h"
#include "app/player.h"
#include "app/main_window.h"
#include "recording_dialogs.h"
#include "support/captured_sound.h"
#include "support/wav_fixture.h"

#include <QLineEdit>
#include <QtTest>

#include <cstdlib>
#include <cstring>

// Playback through the real PortAudio path. The normal run uses ALSA's null
// device (run_qt_test.sh); the run named "missing" (run_with_alsa.sh) has no
// output device at all and checks only the failure of the start.

using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

bool device_missing()
{
    return sorvane::testing::alsa_mode_is("missing");
}

}  // namespace

class PlaybackGroupTest : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the run; each load() writes the same tone.wav in it again.
    TempDir dir_;
    std::unique_ptr<sorvane::MainWindow> window_;
    std::shared_ptr<RecordingDialogs> dialogs_;

    // Writes a mono file at a constant level of 0.25, seconds * 8000 samples long (0.3 s gives
    // 2400), and loads it through the panel. A failed QVERIFY in here returns from load() only,
    // not from the test that called it.
    void load(double seconds)
    {
        const int rate = 8000;
        std::vector<double> samples(static_cast<std::size_t>(seconds * rate), 0.25);
        const auto path = dir_.file("tone.wav");
        sorvane::testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, 1, samples);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        // Loading finishes in the background, so the working signal can be checked only after this
        // wait.
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().working_signal);
    }

    // Takes raw text, so tests can also enter values that are not numbers. Call it before the play
    // call that is to use it.
    void set_duration(const QString& text)
    {
        window_->findChild<QLineEdit*>(QStringLiteral("playback_duration"))->setText(text);
    }

    // Asks the player itself, so a test can tell the real playback state from what the status line
    // claims.
    [[nodiscard]] bool playing() const { return window_->controller().player().is_playing(); }

private slots:
    void init()
    {
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
        // Runs a test only where its device set-up fits. In the normal run device_missing() is
        // false, so only deviceThatCannotBeOpened (false != true) is skipped; in the "missing" run
        // every other test is. The name is compared as a string, so renaming that slot means
        // changing it here too. QByteArray makes this a comparison of contents, not of pointers.
        if (device_missing() != (QByteArray(QTest::currentTestFunction()) == "deviceThatCannotBeOpened"))
            QSKIP("belongs to the other device set-up");
    }

    void cleanup()
    {
        window_.reset();
    }

    void warnsWithoutSomethingToPlay()
    {
        window_part<sorvane::PlaybackPanel>(*window_).play_original();
        QCOMPARE(dialogs_->messages().back().text, QStringLiteral("No audio loaded."));
        load(0.2);
        window_part<sorvane::PlaybackPanel>(*window_).play_filtered();
        const auto messages = dialogs_->messages();
        // Two messages in total: the one from before the load and the new one, so loading itself
        // raised no dialog.
        QCOMPARE(messages.size(), std::size_t{2});
        QCOMPARE(messages[1].kind, QStringLiteral("warning"));
        QCOMPARE(messages[1].title, QStringLiteral("Warning"));
        QCOMPARE(messages[1].text, QStringLiteral("No filtered audio available."));
        QVERIFY(!playing());
    }

    // A 0.3 s recording with the default 5 s duration: the status says the
    // 0.3 s that really play, and the notice comes when the sound ends
    // (0.4 s), long before 5.1 s.
    void announcesTheEndWhenTheSoundEnds()
    {
        load(0.3);
        window_part<sorvane::PlaybackPanel>(*window_).play_original();
        QVERIFY(playing());
        QCOMPARE(window_->status_text(), QStringLiteral("Playing Original audio for 0.3 seconds..."));
        // The 3 s limit matters: a notice timed by the 5 s entry instead of the 0.3 s of sound
        // would come too late and fail here.
        QTRY_COMPARE_WITH_TIMEOUT(window_->status_text(), QStringLiteral("Finished playing Original audio"), 3000);
        QVERIFY(!playing());
        QVERIFY(dialogs_->messages().empty());

        // Filtered audio exists only once this background work is done, hence the wait before
        // play_filtered().
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        set_duration(QStringLiteral("0.26"));
        window_part<sorvane::PlaybackPanel>(*window_).play_filtered();
        // The status rounds to one decimal, so 0.26 reads as 0.3.
        QCOMPARE(window_->status_text(), QStringLiteral("Playing Filtered audio for 0.3 seconds..."));
        QTRY_COMPARE_WITH_TIMEOUT(window_->status_text(), QStringLiteral("Finished playing Filtered audio"), 3000);
    }

    // A stopped playback's timer stays silent: no late "Finished playing".
    void stopSilencesThePlaybackAndItsNotice()
    {
        window_part<sorvane::PlaybackPanel>(*window_).stop_audio();   // nothing plays: still reported
        QCOMPARE(window_->status_text(), QStringLiteral("Audio playback stopped"));
        QVERIFY(!playing());

        load(0.3);
        window_part<sorvane::PlaybackPanel>(*window_).play_original();
        window_part<sorvane::PlaybackPanel>(*window_).stop_audio();
        QVERIFY(!playing());
        QCOMPARE(window_->status_text(), QStringLiteral("Audio playback stopped"));
        // Runs the event loop past 0.4 s, when the stopped playback's notice would have been due.
        QTest::qWait(700);
        QCOMPARE(window_->status_text(), QStringLiteral("Audio playback stopped"));
        QVERIFY(!playing());
    }

    // The first playback's notice (due at 0.4 s) must neither clear the flag
    // nor report while the second one (due at 1.6 s) plays.
    void aReplacedPlaybacksNoticeStaysSilent()
    {
        // Longer than both durations used below, so the entry and not the recording's length
        // decides when each playback ends.
        load(2.0);
        set_duration(QStringLiteral("0.3"));
        window_part<sorvane::PlaybackPanel>(*window_).play_original();
        set_duration(QStringLiteral("1.5"));
        window_part<sorvane::PlaybackPanel>(*window_).play_original();
        QCOMPARE(window_->status_text(), QStringLiteral("Playing Original audio for 1.5 seconds..."));
        // Lands between the two due times, 0.4 s and 1.6 s: the first notice has had its chance,
        // and the second playback must still be sounding.
        QTest::qWait(800);
        QVERIFY(playing());
        QCOMPARE(window_->status_text(), QStringLiteral("Playing Original audio for 1.5 seconds..."));
        QTRY_COMPARE_WITH_TIMEOUT(window_->status_text(), QStringLiteral("Finished playing Original audio"), 5000);
        QVERIFY(!playing());
    }

    // Qt Test pairs this with refusesABadDuration by name and runs that test once per row, with
    // init() and cleanup() around each. The two unparsable rows expect the entered text quoted in
    // the message, even when it is empty.
    void refusesABadDuration_data()
    {
        QTest::addColumn<QString>("duration");
        QTest::addColumn<QString>("message");
        const QString positive = QStringLiteral("Playback duration must be a positive number of seconds");
        QTest::newRow("zero") << "0" << positive;
        QTest::newRow("negative") << "-1.5" << positive;
        QTest::newRow("not a number") << "abc" << "could not convert string to float: 'abc'";
        QTest::newRow("empty") << "" << "could not convert string to float: ''";
    }

    void refusesABadDuration()
    {
        QFETCH(QString, duration);
        QFETCH(QString, message);
        load(1.0);
        window_part<sorvane::PlaybackPanel>(*window_).play_original();   // a playback already sounds: it is stopped first
        set_duration(duration);
        window_part<sorvane::PlaybackPanel>(*window_).play_original();
        const auto messages = dialogs_->messages();
        // Exactly one message: the first playback, started with the default duration, raised none.
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(messages[0].kind, QStringLiteral("error"));
        QCOMPARE(messages[0].title, QStringLiteral("Error"));
        QCOMPARE(messages[0].text, QStringLiteral("Could not play audio: ") + message);
        QCOMPARE(window_->status_text(), QStringLiteral("Error playing audio"));
        QVERIFY(!playing());
        // The first playback would have lasted the full 1.0 s of the recording, with its notice
        // due at about 1.1 s, so the wait has to be longer than that.
        QTest::qWait(1200);   // the stopped playback's notice never comes
        QCOMPARE(window_->status_text(), QStringLiteral("Error playing audio"));
    }

    void closingStopsTheSound()
    {
        load(0.3);
        window_part<sorvane::PlaybackPanel>(*window_).play_original();
        // Called directly, so the window object survives until cleanup() and its status line can
        // still be read.
        window_->on_closing();
        QCOMPARE(window_->status_text(), QStringLiteral("Shutting down..."));
        // Outlasts the 0.4 s at which the notice would otherwise replace the shutdown text.
        QTest::qWait(600);
        QCOMPARE(window_->status_text(), QStringLiteral("Shutting down..."));
    }

    void deviceThatCannotBeOpened()
    {
        load(0.5);
        window_part<sorvane::PlaybackPanel>(*window_).play_original();
        const auto messages = dialogs_->messages();
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(messages[0].kind, QStringLiteral("error"));
        QCOMPARE(messages[0].title, QStringLiteral("Error"));
        // The prefix is 22 characters long, so a longer text proves that a reason follows it. The
        // reason's wording is left open.
        QVERIFY2(messages[0].text.startsWith(QStringLiteral("Could not play audio: ")) &&
                     messages[0].text.size() > 22,
                 qPrintable(messages[0].text));
        QCOMPARE(window_->status_text(), QStringLiteral("Error playing audio"));
        QVERIFY(!playing());
        // Longer than the 0.6 s after which a 0.5 s playback would have been announced.
        QTest::qWait(700);   // no notice follows a playback that never started
        QCOMPARE(window_->status_text(), QStringLiteral("Error playing audio"));
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(PlaybackGroupTest)
#include "test_playback_group.moc"
