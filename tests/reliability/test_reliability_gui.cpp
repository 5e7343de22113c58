// The window survives bad input: a malformed recording is refused with one
// error dialog and the recording loaded before stays loaded, with its
// filtered result, label and status; an extreme H either applies or gives
// one error dialog, and the window applies an ordinary filter afterwards.
#include "app/window_parts.h"
#include "app/main_window.h"
#include "recording_dialogs.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

#include <memory>

using sorvane::testing::RecordingDialogs;

namespace {

// SORVANE_TEST_DATA_DIR must be a macro for a string literal, because it is joined to the folder
// name at compile time. The good recording lies in the same folder, so load_and_filter builds its
// path here too.
QString bad_audio(const char* name)
{
    return QStringLiteral(SORVANE_TEST_DATA_DIR "/bad_audio/") + QLatin1String(name);
}

}  // namespace

// Qt Test calls init() before and cleanup() after each data row, so a row starts with a new window
// and cannot inherit the recording, filter or dialogs of the row before it.
class ReliabilityGuiTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<sorvane::MainWindow> window_;
    std::shared_ptr<RecordingDialogs> dialogs_;

    QString file_label() const { return window_->findChild<QLabel*>(QStringLiteral("file_label"))->text(); }

    void set_filter(const QString& num, const QString& den)
    {
        window_->findChild<QPlainTextEdit*>(QStringLiteral("numerator_entry"))->setPlainText(num);
        window_->findChild<QPlainTextEdit*>(QStringLiteral("denominator_entry"))->setPlainText(den);
    }

    // Loads the good recording through the button's path and filters it.
    void load_and_filter()
    {
        // The answer is queued before the load starts, so that the file dialog finds a path
        // waiting when it asks for one.
        dialogs_->answers.push_back(bad_audio("good_mono.wav"));
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_file();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        set_filter(QStringLiteral("[1]"), QStringLiteral("[1, 1]"));
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(dialogs_->messages().empty());
        QVERIFY(window_->session().state().filtered_audio);
        // The caller counts messages from here on, so whatever was shown while the good file was
        // loaded and filtered must not be in the list.
        dialogs_->shown.clear();
    }

private slots:
    void init()
    {
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
    }

    void cleanup()
    {
        window_.reset();
    }

    void badFileKeepsTheLoadedRecording_data()
    {
        QTest::addColumn<QString>("file");
        // The file name serves as the row name too, so a failure names the file and one file can
        // be run alone.
        for (const char* name :
             {"truncated_header.wav", "riff_only.wav", "data_past_end.wav", "zero_channels.wav",
              "zero_sample_rate.wav", "absurd_channels.wav", "zero_bits_per_sample.wav", "short_format_chunk.wav",
              "no_format_chunk.wav", "unknown_format_tag.wav", "nan_samples.wav", "infinite_samples.wav",
              "empty_data.wav", "empty_file.wav", "text_file.wav"})
            QTest::newRow(name) << bad_audio(name);
    }

    void badFileKeepsTheLoadedRecording()
    {
        QFETCH(QString, file);
        load_and_filter();
        // A copy, because the state is read again through a reference after the bad load; two
        // references would compare the session with itself.
        const sorvane::SessionState before = window_->session().state();
        const QString label_before = file_label();

        dialogs_->answers.push_back(file);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_file();
        QVERIFY(sorvane::testing::wait_for_work(*window_));

        const auto messages = dialogs_->messages();
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(messages[0].kind, QStringLiteral("error"));
        QCOMPARE(messages[0].title, QStringLiteral("Error"));
        const QString prefix = QStringLiteral("Could not load audio file: ");
        // The prefix has 27 characters, so the text needs at least 38: a message with the prefix
        // and no real reason after it fails.
        QVERIFY2(messages[0].text.startsWith(prefix) && messages[0].text.size() > prefix.size() + 10,
                 qPrintable(messages[0].text));
        QCOMPARE(window_->status_text(), QStringLiteral("Error loading audio file"));

        const sorvane::SessionState& after = window_->session().state();
        QCOMPARE(after.working_signal, before.working_signal);
        QCOMPARE(after.clean_recording, before.clean_recording);
        QCOMPARE(after.filtered_audio, before.filtered_audio);
        QCOMPARE(after.sample_rate, before.sample_rate);
        QCOMPARE(after.has_noise, before.has_noise);
        QCOMPARE(file_label(), label_before);
    }

    void extremeFilterLeavesTheWindowUsable_data()
    {
        QTest::addColumn<QString>("num");
        QTest::addColumn<QString>("den");
        // Order 20: (s + 1)^20.
        QString order_20 = QStringLiteral("[");
        // Each pass turns C(20, k) into C(20, k + 1): 1, then 1 * 20 / 1 = 20, then 20 * 19 / 2 =
        // 190, up to 184756 at k = 10. The products are whole numbers that a double holds exactly,
        // and 17 digits print them in full. The last pass multiplies by 0, after the final
        // coefficient has been written.
        double binomial = 1.0;
        for (int k = 0; k <= 20; ++k) {
            order_20 += QString::number(binomial, 'g', 17) + (k < 20 ? QStringLiteral(", ") : QStringLiteral("]"));
            binomial = binomial * (20 - k) / (k + 1);
        }
        QTest::newRow("order 20") << QStringLiteral("[1]") << order_20;
        // Divided by 1e12 this is [1, 0, 1] over [1, 0.1, 1], the ordinary filter applied at the
        // end of the test; only its scale is extreme.
        QTest::newRow("coefficients near 1e12") << QStringLiteral("[1e12, 0, 1e12]") << QStringLiteral("[1e12, 1e11, 1e12]");
        QTest::newRow("coefficients near 1e-12") << QStringLiteral("[1e-12]") << QStringLiteral("[1e-12, 1.1e-12]");
        // Poles at +-j*pi*8000, the Nyquist frequency of the 8 kHz recording.
        QTest::newRow("poles at the Nyquist frequency") << QStringLiteral("[1]") << QStringLiteral("[1, 0, 631654681.6697189]");
        // The pole sits at s = +16000, in the right half-plane, for a recording at 8000 Hz.
        QTest::newRow("pole at twice the sample rate") << QStringLiteral("[1]") << QStringLiteral("[1, -16000]");
        QTest::newRow("zero denominator after leading zeros") << QStringLiteral("[1]") << QStringLiteral("[0, 0, 0]");
        QTest::newRow("improper") << QStringLiteral("[1, 0, 0]") << QStringLiteral("[0, 1, 1]");
        // The ratio is plain 1 / (s + 1), but the product of two such coefficients, 1e600,
        // overflows a double.
        QTest::newRow("huge") << QStringLiteral("[1e300]") << QStringLiteral("[1e300, 1e300]");
    }

    void extremeFilterLeavesTheWindowUsable()
    {
        QFETCH(QString, num);
        QFETCH(QString, den);
        load_and_filter();

        set_filter(num, den);
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const auto messages = dialogs_->messages();
        // The rows do not say which outcome they expect. Either is accepted, but the dialog and
        // the status must agree: silence goes with success, and one error goes with the error
        // status.
        if (messages.empty()) {
            QCOMPARE(window_->status_text(), QStringLiteral("Custom filter applied successfully!"));
        } else {
            QCOMPARE(messages.size(), std::size_t{1});
            QCOMPARE(messages[0].kind, QStringLiteral("error"));
            QVERIFY2(messages[0].text.startsWith(QStringLiteral("Filter application failed: ")),
                     qPrintable(messages[0].text));
            QCOMPARE(window_->status_text(), QStringLiteral("Error applying filter"));
        }

        // Still usable: an ordinary filter applies cleanly afterwards.
        dialogs_->shown.clear();
        set_filter(QStringLiteral("[1, 0, 1]"), QStringLiteral("[1, 0.1, 1]"));
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(dialogs_->messages().empty());
        QCOMPARE(window_->status_text(), QStringLiteral("Custom filter applied successfully!"));
    }
};

QTEST_MAIN(ReliabilityGuiTest)
#include "test_reliability_gui.moc"
