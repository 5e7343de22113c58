/*
 * Drives the filter boxes, the apply button and the presets of a real main window, and checks what
 * comes back. Most tests follow one path: write a short recording and load it, fill the boxes,
 * apply, wait for the window's work to finish, then read the session state, the status line and
 * the recorded dialogs. The wait has to come before the reading. Bad input must leave the last
 * accepted filter and its result in place, so those tests apply a good filter first.
 */
#include "app/window_parts.h"
#include "app/main_window.h"
#include "media/wav_writer.h"
#include "recording_dialogs.h"
#include "window_test.h"
#include "figures/text_box.h"
#include "support/wav_fixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include "dsp/presets.h"

#include <QtTest>

#include <algorithm>

#include <cmath>
#include <numbers>

using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

namespace {

// Closes the error dialog's text after the message itself. failureKeepsFilterAndResultTogether
// compares the whole text, so a change to one character here or in the dialog fails each of its
// rows; unstableAndZeroFiltersAreRefused checks only how the text begins.
const QString tips = QStringLiteral(
    "\n\nTips:\n"
    "• Check coefficient format: [1, 2, 3]\n"
    "• Ensure denominator is not all zeros\n"
    "• Try simpler coefficients first\n"
    "• Example working filter: num=[1], den=[1, 1]");

// Largest magnitude, whatever the sign: {0.2, -0.95} gives 0.95. An empty buffer gives 0.
float peak(const sorvane::Samples& samples)
{
    float p = 0.0f;
    for (float v : samples)
        p = std::max(p, std::fabs(v));
    return p;
}

}  // namespace

// The window, the dialogs and the folder come from the base class. The tests count on a window
// whose boxes hold their defaults, with no recording loaded and no dialog shown yet;
// groupsHoldTheirControls and applyWithoutRecordingOnlyWarns check exactly that starting point.
class FilterGroupTest : public sorvane::testing::WindowTest {
    Q_OBJECT

private:
    // Only writes the texts; a test must still click or call apply. Leaving out the design
    // frequency puts "1.0" back in its box.
    void set_boxes(const QString& num, const QString& den, const QString& design = QStringLiteral("1.0"))
    {
        child<QPlainTextEdit>("numerator_entry")->setPlainText(num);
        child<QPlainTextEdit>("denominator_entry")->setPlainText(den);
        child<QLineEdit>("design_freq")->setText(design);
    }

    // Half a second of two tones at 8000 Hz.
    void load_recording()
    {
        std::vector<float> samples(4000);
        for (std::size_t n = 0; n < samples.size(); ++n) {
            const double t = static_cast<double>(n) / 8000.0;
            // The amplitudes add up to at most 0.5 + 0.3 = 0.8, so the sum stays inside the range
            // of -1 to 1 and is not clipped when written.
            samples[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t) +
                                            0.3 * std::sin(2 * std::numbers::pi * 2000 * t));
        }
        const auto path = dir_->file("tones.wav");
        sorvane::write_wav16(path, 8000, samples);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().working_signal);
        // Drops whatever loading showed, so that a test's later count of messages covers its own
        // steps only.
        dialogs_->shown.clear();
    }

private slots:
    void groupsHoldTheirControls()
    {
        // Coefficients run from the highest power of s down, so [1] over [1, 1] is 1/(s + 1).
        // failureKeepsFilterAndResultTogether applies these defaults without setting the boxes and
        // then relies on their being accepted.
        QCOMPARE(child<QPlainTextEdit>("numerator_entry")->toPlainText(), QStringLiteral("[1]"));
        QCOMPARE(child<QPlainTextEdit>("denominator_entry")->toPlainText(), QStringLiteral("[1, 1]"));
        QCOMPARE(child<QLineEdit>("design_freq")->text(), QStringLiteral("1.0"));
        // The design frequency is where the digital filter matches H(s).
        QCOMPARE(child<QLabel>("design_freq_hint")->text(),
                 QStringLiteral("The digital filter matches H(s) exactly at this frequency."));
        QCOMPARE(child<QPushButton>("apply_filter_button")->text(), QStringLiteral("🔄 Apply Custom Filter"));
        // Two text lines: a third line does not fit.
        auto* box = child<QPlainTextEdit>("numerator_entry");
        const int line = QFontMetrics(box->font()).lineSpacing();
        // Measured in the box's own font, so the check holds at any font size: with a line spacing
        // of 16 pixels the height may be 32 to 47.
        QVERIFY(box->height() >= 2 * line && box->height() < 3 * line);

        QStringList buttons;
        for (auto* b : child<QGroupBox>("presets_group")->findChildren<QPushButton*>())
            buttons << b->text();
        // The lists are compared in order and the search also reaches nested buttons, so a button
        // added, removed, renamed or moved within the group fails here.
        QCOMPARE(buttons, (QStringList{QStringLiteral("✅ Task 1a: All-Pass (no change)"),
                                       QStringLiteral("🚫 Task 1b: Band-Stop (eliminates frequencies)"),
                                       QStringLiteral("🎵 Task 1c: Band-Pass (allows frequencies)")}));

        // Pictures are saved only when the variable names a folder, which must already exist
        // because saving does not create it. They have no say in whether the test passes.
        if (const QByteArray out = qgetenv("SORVANE_SNAPSHOT_DIR"); !out.isEmpty()) {
            child<QGroupBox>("filter_group")->grab().save(QString::fromLocal8Bit(out) + "/filter_group.png");
            child<QGroupBox>("presets_group")->grab().save(QString::fromLocal8Bit(out) + "/presets_group.png");
        }
    }

    void applyWithoutRecordingOnlyWarns()
    {
        // Taken before the call, since the warning must leave the status line as it was.
        const QString status = window_->status_text();
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->shown[0].title, QStringLiteral("Warning"));
        QCOMPARE(dialogs_->shown[0].text, QStringLiteral("Please load an audio file first."));
        QCOMPARE(window_->status_text(), status);
        QVERIFY(!window_->session().state().current_filter);
    }

    void applyStoresFilterAndResult()
    {
        load_recording();
        // The line break follows a comma and is accepted as white space, whereas one between two
        // digits is refused (see the "line break between digits" row). The filter is 1/(s + 1000),
        // with its corner at 1000 / (2π) ≈ 159 Hz.
        set_boxes(QStringLiteral("[1]"), QStringLiteral("[1,\n 1000]"), QStringLiteral("500"));
        child<QPushButton>("apply_filter_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // The message argument may be evaluated even when the check passes, so it must not index
        // an empty list.
        QVERIFY2(dialogs_->messages().empty(), qPrintable(dialogs_->messages().empty() ? QString() : dialogs_->messages()[0].text));
        QCOMPARE(window_->status_text(), QStringLiteral("Custom filter applied successfully!"));
        const auto& s = window_->session().state();
        QVERIFY(s.current_filter);
        QCOMPARE(s.current_filter->num, std::vector<double>{1.0});
        QCOMPARE(s.current_filter->den, (std::vector<double>{1.0, 1000.0}));
        QVERIFY(s.filtered_audio);
        QCOMPARE(s.filtered_audio->size(), s.working_signal->size());
        // This filter's gain is at most 1/1000, so a peak of 0.95 shows that the result was scaled
        // up. QCOMPARE allows floats a small relative difference.
        QCOMPARE(peak(*s.filtered_audio), 0.95f);
        // A low-pass at 159 Hz leaves less of the 2000 Hz tone: not a copy.
        QVERIFY(*s.filtered_audio != *s.working_signal);
    }

    // An unstable H is refused whatever its growth, as a numerator of
    // zeros is: the error dialog names the fault, and the applied H and its
    // result stay.
    void unstableAndZeroFiltersAreRefused_data()
    {
        QTest::addColumn<QString>("num");
        QTest::addColumn<QString>("den");
        QTest::addColumn<QString>("error");
        // [1, -1] is s - 1, with its root at s = 1. Over the half second such a response grows
        // only by e^0.5 ≈ 1.65, so the size of the output would not give it away; the next row's
        // e^500 is far beyond a float.
        QTest::newRow("mildly unstable") << "[1]" << "[1, -1]"
                                         << "H(s) is unstable: its pole at s = 1.0 has a positive real part";
        QTest::newRow("strongly unstable") << "[1]" << "[1, -1000]"
                                           << "H(s) is unstable: its pole at s = 1000.0 has a positive real part";
        QTest::newRow("H = 0") << "[0]" << "[1]"
                               << "The numerator is all zeros: H(s) = 0 turns the recording into silence.";
        // A shortened message is enough, because the test only checks that the dialog's text
        // starts with it.
        QTest::newRow("H = 0 of higher order") << "[0, 0]" << "[1, 1]" << "The numerator is all zeros";
    }
    void unstableAndZeroFiltersAreRefused()
    {
        QFETCH(QString, num);
        QFETCH(QString, den);
        QFETCH(QString, error);
        load_recording();
        // A good filter goes first: without it there would be no stored filter or result for the
        // refusal to leave alone.
        set_boxes(QStringLiteral("[1]"), QStringLiteral("[1, 1]"));
        child<QPushButton>("apply_filter_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const sorvane::SampleBuffer result = window_->session().state().filtered_audio;
        QVERIFY(result);
        set_boxes(num, den);
        child<QPushButton>("apply_filter_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const auto messages = dialogs_->messages();
        // Counts the dialogs of both applies, so the accepted filter must have shown none.
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(messages[0].title, QStringLiteral("Error"));
        QVERIFY2(messages[0].text.startsWith(QStringLiteral("Filter application failed: ") + error),
                 qPrintable(messages[0].text));
        QCOMPARE(window_->status_text(), QStringLiteral("Error applying filter"));
        QCOMPARE(window_->session().state().filtered_audio, result);
        QCOMPARE(window_->session().state().current_filter->den, (std::vector<double>{1, 1}));
    }

    void failureKeepsFilterAndResultTogether_data()
    {
        QTest::addColumn<QString>("num");
        QTest::addColumn<QString>("den");
        QTest::addColumn<QString>("design");
        QTest::addColumn<QString>("error");
        // Ends the messages about text that cannot be parsed. The rows about zeros, poles and the
        // design frequency go without it.
        const QString format = QStringLiteral(". Use format: [1, 2, 3] or 1, 2, 3");
        // The box's line break appears as a space in the message: "1\n2" is quoted as '1 2', not
        // joined into 12.
        QTest::newRow("line break between digits")
            << "1\n2" << "[1, 1]" << "1.0"
            << "Invalid coefficient format: could not convert '1 2' to a number" + format;
        // An empty numerator and "abc" are both invalid, so this row pins which box is checked
        // first.
        QTest::newRow("both boxes bad: the numerator is reported")
            << "" << "abc" << "1.0" << "Invalid coefficient format: Empty coefficient input" + format;
        QTest::newRow("denominator of zeros") << "[1]" << "[0, 0]" << "1.0" << "Denominator cannot be all zeros";
        // A pole at 2/T lies in the right half-plane: refused as unstable
        // before the transform is tried.
        QTest::newRow("pole at 2/T, arrays not identical")
            << "[2, -32000]" << "[1, -16000]" << "1.0"
            << "H(s) is unstable: its pole at s = 16000.0 has a positive real part, so its output grows without "
               "bound and it is not applied. Move every pole into the left half-plane (negative real part)";
        QTest::newRow("unstable")
            << "[1]" << "[1, -1000]" << "1.0"
            << "H(s) is unstable: its pole at s = 1000.0 has a positive real part, so its output grows without "
               "bound and it is not applied. Move every pole into the left half-plane (negative real part)";
        // The limit in the message follows from the recording: 8000 / 2 = 4000 Hz. Another rate in
        // load_recording changes this text.
        QTest::newRow("design frequency not a number")
            << "[1]" << "[1, 1]" << "abc"
            << "Design frequency must be a number greater than 0 and less than 4000 Hz (half the sample "
               "rate), not 'abc'";
    }

    void failureKeepsFilterAndResultTogether()
    {
        QFETCH(QString, num);
        QFETCH(QString, den);
        QFETCH(QString, design);
        QFETCH(QString, error);
        load_recording();
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();  // the default 1/(s + 1)
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // Copies, not references into the state; a reference would compare the state with itself
        // after the failed apply.
        const auto filter_before = window_->session().state().current_filter;
        const auto result_before = window_->session().state().filtered_audio;
        QVERIFY(filter_before && result_before);

        set_boxes(num, den, design);
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->status_text(), QStringLiteral("Error applying filter"));
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].kind, QStringLiteral("error"));
        QCOMPARE(dialogs_->shown[0].title, QStringLiteral("Error"));
        // Compares the complete text: prefix, message and closing tips.
        QCOMPARE(dialogs_->shown[0].text, "Filter application failed: " + error + tips);
        QCOMPARE(window_->session().state().current_filter->num, filter_before->num);
        QCOMPARE(window_->session().state().current_filter->den, filter_before->den);
        QCOMPARE(window_->session().state().filtered_audio, result_before);
        // The boxes keep the user's text for correction.
        QCOMPARE(child<QPlainTextEdit>("numerator_entry")->toPlainText(), num);
    }

    // Both boxes hold s - 16000, so H(s) = 1, although the pole at 2 · 8000 = 16000 lies in the
    // right half-plane. Identical arrays are accepted, while [2, -32000] over [1, -16000], which
    // also cancels to a constant, is refused as unstable in failureKeepsFilterAndResultTogether.
    void fallbackAbsorbsAPoleAtTwiceTheSampleRate()
    {
        load_recording();
        set_boxes(QStringLiteral("[1, -16000]"), QStringLiteral("[1, -16000]"));
        window_part<sorvane::FilterDesignPanel>(*window_).apply_custom_filter();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(dialogs_->messages().empty());
        QCOMPARE(window_->status_text(), QStringLiteral("Custom filter applied successfully!"));
        const auto& s = window_->session().state();
        // H = 1 must give the signal back sample for sample; 1e-6 leaves room for rounding only.
        for (std::size_t n = 0; n < s.working_signal->size(); ++n)
            QVERIFY(std::fabs((*s.filtered_audio)[n] - (*s.working_signal)[n]) <= 1e-6f);
    }

    // Unlike the apply button, a preset chosen without a recording shows no warning: it fills the
    // boxes, says so in the status line and stores no filter.
    void presetWithoutRecordingOnlyFillsTheBoxes()
    {
        child<QPushButton>("preset_bandstop")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // (s² + 1)/(s² + 0.1s + 1): the numerator is zero at s = ±j, so the gain drops to nothing
        // at 1 rad/s.
        QCOMPARE(child<QPlainTextEdit>("numerator_entry")->toPlainText(), QStringLiteral("[1, 0, 1]"));
        QCOMPARE(child<QPlainTextEdit>("denominator_entry")->toPlainText(), QStringLiteral("[1, 0.1, 1]"));
        QCOMPARE(window_->status_text(),
                 QStringLiteral("Preset loaded. Load audio file to hear the effect. — ") +
                     QString::fromStdString(sorvane::preset_note(*sorvane::find_preset("bandstop"))));
        QCOMPARE(child<QLabel>("noise_status")->text(), QStringLiteral("❌ No noise added (clean audio)"));
        QVERIFY(dialogs_->messages().empty());
        QVERIFY(!window_->session().state().current_filter);
    }

    void presetWithRecordingApplies()
    {
        load_recording();
        // This text is no coefficient list, so applying succeeds only if the preset replaces the
        // boxes' contents before they are read.
        set_boxes(QStringLiteral("typed by the student"), QStringLiteral("[1]"));
        child<QPushButton>("preset_bandpass")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(dialogs_->messages().empty());
        QCOMPARE(window_->status_text(),
                 QStringLiteral("Custom filter applied successfully! — ") +
                     QString::fromStdString(sorvane::preset_note(*sorvane::find_preset("bandpass"))));
        // s/(s² + 0.1s + 1) passes nothing at s = 0 and has a gain of 1 / 0.1 = 10 at 1 rad/s.
        QCOMPARE(window_->session().state().current_filter->num, (std::vector<double>{1.0, 0.0}));
        QCOMPARE(window_->session().state().current_filter->den, (std::vector<double>{1.0, 0.1, 1.0}));
        QCOMPARE(child<QPlainTextEdit>("numerator_entry")->toPlainText(), QStringLiteral("[1, 0]"));
    }

    void unknownPresetReportsItself()
    {
        // Called directly, because none of the three preset buttons stands for this name. The
        // status line and the dialog open differently but must give the same cause.
        window_part<sorvane::PresetsPanel>(*window_).load_preset("lowpass");
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->status_text(), QStringLiteral("Error loading preset: unknown preset 'lowpass'"));
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].text, QStringLiteral("Could not load preset: unknown preset 'lowpass'"));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(FilterGroupTest)
#include "test_filter_group.moc"
