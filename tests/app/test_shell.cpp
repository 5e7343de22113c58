/*
 * Checks the main window's shell from outside: its starting state, the order of tabs and groups,
 * resizing, wheel scrolling, the messages an action leads to, and the loading of files. Qt Test
 * calls init before a test, or before one data row of it, and cleanup after, so tests share
 * nothing but the window and dialog recorder that init sets up. The tests drive panels or the
 * controller directly, then read back labels, status text, session state and what the recorder
 * collected. Where a load is involved they call wait_for_work first, and only then look at the
 * result.
 */
#include "app/window_parts.h"
#include "app/player.h"
#include "app/control_column.h"
#include "app/main_window.h"
#include "base/error.h"
#include "recording_dialogs.h"
#include "support/wav_fixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

#include <fstream>
#include <stdexcept>

using sorvane::testing::RecordingDialogs;
using sorvane::testing::TempDir;

// Qt Test runs the private slots as tests, and a slot named like a test plus "_data" fills that
// test's rows. The fields and the helper therefore stay in the plain private section.
class ShellTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<sorvane::MainWindow> window_;
    // Shared with the window, which asks its questions through it. Tests queue file names in
    // answers and read what was displayed from shown or messages().
    std::shared_ptr<RecordingDialogs> dialogs_;

    // Gives null when no label has that object name, and the callers use the result unchecked, so
    // renaming a label in the window means renaming it here.
    QLabel* label(const char* name) { return window_->findChild<QLabel*>(QLatin1String(name)); }

private slots:
    void init()
    {
        // A failed check in init makes Qt Test skip the test body, so the tests can use window_
        // without checking it. They also count messages from zero, which relies on open_app
        // handing over an empty recorder.
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
    }

    void cleanup()
    {
        window_.reset();
    }

    void startsWithDefaults()
    {
        QVERIFY(window_->windowTitle().startsWith(QStringLiteral("Sorvane - Tavrel Course @ ")));
        QCOMPARE(window_->size(), QSize(1400, 900));
        QCOMPARE(window_->minimumSize(), QSize(1100, 700));
        // Holds only until something reports a new status, so it is read before any action.
        QCOMPARE(window_->status_text(), QStringLiteral("Ready - Load an audio file to begin"));
        QCOMPARE(label("file_label")->text(), QStringLiteral("No file loaded"));

        const auto& s = window_->session().state();
        QVERIFY(!s.working_signal && !s.clean_recording && !s.filtered_audio);
        QVERIFY(!s.sample_rate && !s.current_filter);
        QVERIFY(!s.has_noise);
        QVERIFY(!window_->controller().player().is_playing() && !window_part<sorvane::AnalysisTab>(*window_).analysis_unlocked());
        QVERIFY(s.noise_info.empty());
    }

    void tabsAndGroupsAreInOrder()
    {
        auto* tabs = window_->findChild<QTabWidget*>(QStringLiteral("tabs"));
        QVERIFY(tabs);
        // "&&" is how Qt writes a literal ampersand in a tab title. tabText returns the text as it
        // was set, so both characters are expected here although one is drawn.
        const QStringList expected_tabs = {QStringLiteral("Frequency Spectrum"), QStringLiteral("Bode Plot"),
                                           QStringLiteral("Time Domain"), QStringLiteral("Step && Impulse"),
                                           QStringLiteral("Spectrogram"), QStringLiteral("Poles && Zeros"),
                                           QStringLiteral("🔒 Advanced Analysis")};
        // Must come before the loop: a failed QCOMPARE leaves the test, which keeps
        // expected_tabs[i] inside the list when the window has more tabs than expected.
        QCOMPARE(tabs->count(), expected_tabs.size());
        for (int i = 0; i < tabs->count(); ++i)
            QCOMPARE(tabs->tabText(i), expected_tabs[i]);

        auto* frame = window_->findChild<QWidget*>(QStringLiteral("scrollable_frame"));
        QStringList titles;
        // Direct children only, so a group box nested inside another group would not show up in
        // the list. The order found is that of the child list, not of the layout, hence the
        // separate check of positions below.
        for (auto* group : frame->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
            titles << group->title();
        // The assignment group comes first and stays hidden until an
        // assignment is opened.
        const QStringList expected_groups = {
            QStringLiteral("📋 Assignment"), QStringLiteral("Audio File"), QStringLiteral("Playback"), QStringLiteral("🔊 Add Gaussian White Noise"),
            QStringLiteral("🎛️ Custom Transfer Function Design"), QStringLiteral("🚀 Quick Assignment Presets"),
            QStringLiteral("📌 Kept Designs"), QStringLiteral("💾 Export Results")};
        QCOMPARE(titles, expected_groups);
        // isVisibleTo asks whether the group would show if the frame did, so the answer does not
        // depend on the window being on screen.
        QVERIFY(!frame->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly).front()->isVisibleTo(frame));
        // Top to bottom on screen, too.
        int last_y = -1;
        for (auto* group : frame->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!group->isVisibleTo(frame))
                continue;
            // Strictly greater, so two groups at the same height fail; the start value of -1 lets
            // the first visible group sit at 0.
            QVERIFY(group->y() > last_y);
            last_y = group->y();
        }
    }

    void columnKeepsItsWidthWhenTheWindowResizes()
    {
        auto* column = window_->findChild<QWidget*>(QStringLiteral("left_column"));
        auto* tabs = window_->findChild<QTabWidget*>(QStringLiteral("tabs"));
        QCOMPARE(column->width(), 400);
        const int tabs_before = tabs->width();
        window_->resize(1100, 700);
        QTRY_COMPARE(window_->width(), 1100);
        QTRY_COMPARE(column->width(), 400);
        // The window goes from 1400 to 1100, and with the column fixed at 400 the tabs must give
        // up all 300. The QTRY forms are needed because the new layout arrives through the event
        // loop.
        QTRY_COMPARE(tabs->width(), tabs_before - 300);
        window_->resize(800, 500);  // below the minimum
        // A fixed wait, because the condition below already holds before the resize: a QTRY check
        // would pass at once without giving a wrong size time to appear.
        QTest::qWait(20);
        QVERIFY(window_->width() >= 1100 && window_->height() >= 700);
    }

    void wheelScrollsByWholeUnits_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("units");
        // Qt counts 120 for one wheel notch, positive away from the user. Scroll bar values grow
        // downwards, so the sign flips.
        QTest::newRow("+120 one up") << 120 << -1;
        QTest::newRow("-120 one down") << -120 << 1;
        QTest::newRow("+240 two up") << 240 << -2;
        QTest::newRow("-240 two down") << -240 << 2;
        QTest::newRow("+60 nothing") << 60 << 0;
        QTest::newRow("-60 nothing") << -60 << 0;
        // 300 / 120 is 2.5, and the half is dropped towards zero: 2 units, not 3.
        QTest::newRow("-300 two down") << -300 << 2;
    }

    void wheelScrollsByWholeUnits()
    {
        QFETCH(int, delta);
        QFETCH(int, units);
        QCOMPARE(sorvane::ControlColumn::wheel_units(delta), units);

        auto* column = window_->findChild<sorvane::ControlColumn*>(QStringLiteral("canvas"));
        // Content taller than the column, whatever the groups hold.
        window_->findChild<QWidget*>(QStringLiteral("scrollable_frame"))->setMinimumHeight(3000);
        // The scroll range grows only once the layout has run. Setting the value earlier would
        // clamp it to the old, smaller range.
        QTRY_VERIFY(column->verticalScrollBar()->maximum() > 3 * sorvane::ControlColumn::unit_px);
        // Two units down from the top, so the "+240 two up" row can move its full distance and end
        // at exactly 0.
        column->verticalScrollBar()->setValue(2 * sorvane::ControlColumn::unit_px);
        const int before = column->verticalScrollBar()->value();
        const QPointF pos(50, 50);
        // The pixel delta is left empty, so the angle delta is the only movement the event
        // carries.
        QWheelEvent event(pos, column->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(column->viewport(), &event);
        QCOMPARE(column->verticalScrollBar()->value(), before + units * sorvane::ControlColumn::unit_px);
    }

    // Touchpads and high-resolution wheels send deltas under 120: they add up
    // to whole units, and what is left over waits for the next event.
    void smallWheelDeltasAddUpToWholeUnits_data()
    {
        QTest::addColumn<QList<int>>("deltas");
        // Totals counted from the start position, not the step made by one event.
        QTest::addColumn<QList<int>>("units_after_each");
        QTest::newRow("three of 40 up") << QList<int>{40, 40, 40} << QList<int>{0, 0, -1};
        QTest::newRow("eight of 15 down") << QList<int>{-15, -15, -15, -15, -15, -15, -15, -15}
                                          << QList<int>{0, 0, 0, 0, 0, 0, 0, 1};
        // -100 is short of a unit; -200 gives one and leaves -80; with the next -100 that is -180,
        // which gives the second and leaves -60.
        QTest::newRow("leftover carried") << QList<int>{-100, -100, -100} << QList<int>{0, 1, 2};
        QTest::newRow("back and forth cancels") << QList<int>{60, -60, 60, 60} << QList<int>{0, 0, 0, -1};
        // One unit down, then two up, which ends one above the start: 1 - 2 = -1.
        QTest::newRow("whole units stay whole") << QList<int>{-120, 240} << QList<int>{1, -1};
    }

    void smallWheelDeltasAddUpToWholeUnits()
    {
        QFETCH(QList<int>, deltas);
        QFETCH(QList<int>, units_after_each);
        auto* column = window_->findChild<sorvane::ControlColumn*>(QStringLiteral("canvas"));
        window_->findChild<QWidget*>(QStringLiteral("scrollable_frame"))->setMinimumHeight(3000);
        QTRY_VERIFY(column->verticalScrollBar()->maximum() > 10 * sorvane::ControlColumn::unit_px);
        const int start = 5 * sorvane::ControlColumn::unit_px;
        column->verticalScrollBar()->setValue(start);
        const QPointF pos(50, 50);
        for (qsizetype i = 0; i < deltas.size(); ++i) {
            // All deltas of a row go to the same column, since the remainder has to survive from
            // one event to the next.
            QWheelEvent event(pos, column->mapToGlobal(pos), QPoint(), QPoint(0, deltas[i]), Qt::NoButton,
                              Qt::NoModifier, Qt::ScrollUpdate, false);
            QApplication::sendEvent(column->viewport(), &event);
            QCOMPARE(column->verticalScrollBar()->value(), start + units_after_each[i] * sorvane::ControlColumn::unit_px);
        }
    }

    // Guards a label built by chained QString::arg: the "%2" of a file name
    // was replaced by the next argument.
    void fileNamesWithPercentSignsShowAsTheyAre_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("percent and a digit") << QStringLiteral("take%2.wav");
        // QString::arg reads up to two digits after the percent sign, so "%2C" would count as
        // place 2 and "%20" as place 20.
        QTest::newRow("escaped URL") << QStringLiteral("Song%2C%20Live.wav");
        QTest::newRow("percent one") << QStringLiteral("%1%3.wav");
    }

    void fileNamesWithPercentSignsShowAsTheyAre()
    {
        QFETCH(QString, name);
        TempDir dir;
        const auto path = dir.file(name.toStdString());
        // 4000 samples at 8000 Hz make the 0.50 s expected in the label.
        sorvane::testing::write_pcm16(path, 8000, 1, std::vector<std::int16_t>(4000, 1000));
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(dialogs_->messages().empty());
        QCOMPARE(label("file_label")->text(),
                 QStringLiteral("File: ") + name + QStringLiteral("\nSample Rate: 8000 Hz\nDuration: 0.50s"));
        QCOMPARE(window_->status_text(), QStringLiteral("Audio file loaded successfully: ") + name);
    }

    // Expected failures reach the user as the action's dialog; anything
    // else is a programming error and is not dressed up as a message.
    void actionsReportExpectedFailuresOnly()
    {
        const sorvane::ActionTexts texts{QStringLiteral("Error doing it"), QStringLiteral("Could not do it: "),
                                         QStringLiteral(" (tip)")};
        // The dialog text is the prefix, the error's own words and the tip, joined in that order,
        // while the status line gets only the first text.
        QVERIFY(!window_->controller().perform(texts, [](sorvane::Session&) -> sorvane::Outcome { throw sorvane::Error("the disk is full"); }));
        QCOMPARE(window_->status_text(), QStringLiteral("Error doing it"));
        QCOMPARE(dialogs_->messages().size(), std::size_t{1});
        QCOMPARE(dialogs_->messages()[0].title, QStringLiteral("Error"));
        QCOMPARE(dialogs_->messages()[0].text, QStringLiteral("Could not do it: the disk is full (tip)"));

        // A warning is shown in its own words, without the prefix or the tip, and perform still
        // returns false.
        QVERIFY(!window_->controller().perform(texts, [](sorvane::Session&) { return sorvane::Outcome::warn("Load something first."); }));
        QCOMPARE(dialogs_->messages().back().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->messages().back().title, QStringLiteral("Warning"));
        QCOMPARE(dialogs_->messages().back().text, QStringLiteral("Load something first."));

        // A known status, so that any change made while the exception passes through perform would
        // be noticed.
        window_->update_status(QStringLiteral("before"));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, window_->controller().perform(texts, [](sorvane::Session&) -> sorvane::Outcome {
            throw std::logic_error("index out of range");
        }));
        // Still the one error and the one warning from above.
        QCOMPARE(dialogs_->messages().size(), std::size_t{2});
        QCOMPARE(window_->status_text(), QStringLiteral("before"));
    }

    void windowIsCentredRoundingDown_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QPoint>("position");
        QTest::newRow("exact fit") << QSize(1400, 900) << QPoint(0, 0);
        // (1399 - 1400) / 2 is -0.5. Plain integer division in C++ would give 0, so the expected
        // -1 pins rounding down for negative differences.
        QTest::newRow("one pixel smaller") << QSize(1399, 899) << QPoint(-1, -1);
        QTest::newRow("larger") << QSize(1600, 1000) << QPoint(100, 50);
    }

    void windowIsCentredRoundingDown()
    {
        QFETCH(QSize, screen);
        QFETCH(QPoint, position);
        QCOMPARE(sorvane::centred_position(screen.width(), screen.height(), 1400, 900), position);
    }

    void cancelledFileDialogChangesNothing()
    {
        window_->update_status(QStringLiteral("before"));
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_file();  // no answer queued: cancelled
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // shown also records the file dialog itself, so a count of one means that no message
        // followed it.
        QCOMPARE(dialogs_->shown.size(), std::size_t{1});
        QCOMPARE(dialogs_->shown[0].title, QStringLiteral("Select Audio File"));
        QVERIFY(dialogs_->shown[0].text.startsWith(QStringLiteral("WAV files (*.wav);;Audio files (")));
        QVERIFY(dialogs_->shown[0].text.endsWith(QStringLiteral(";;All files (*)")));
        QCOMPARE(window_->status_text(), QStringLiteral("before"));
        QVERIFY(!window_->session().state().working_signal);
    }

    void loadInstallsTheRecordingAndAFailedLoadChangesNothing()
    {
        TempDir dir;
        // 2.5 s at 8000 Hz.
        std::vector<std::int16_t> pcm(20000, 0);
        // The only sample that is not zero, at half of the 16-bit scale. It is expected back as
        // 0.95 rather than 0.5, so loading rescales the samples.
        pcm[10] = 16384;
        sorvane::testing::write_pcm16(dir.file("tone.wav"), 8000, 1, pcm);
        dialogs_->answers.push_back(QString::fromStdString(dir.file("tone.wav").string()));
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_file();
        QVERIFY(sorvane::testing::wait_for_work(*window_));

        const auto& s = window_->session().state();
        QVERIFY(s.working_signal && s.clean_recording);
        QCOMPARE(s.working_signal->size(), std::size_t{20000});
        QCOMPARE(*s.sample_rate, 8000);
        QCOMPARE((*s.working_signal)[10], 0.95f);
        QCOMPARE(label("file_label")->text(),
                 QStringLiteral("File: tone.wav\nSample Rate: 8000 Hz\nDuration: 2.50s"));
        QCOMPARE(window_->status_text(), QStringLiteral("Audio file loaded successfully: tone.wav"));
        QVERIFY(dialogs_->messages().empty());

        const auto original = s.working_signal;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the load starts.
        std::ofstream(dir.file("bad.wav")) << "not audio";
        dialogs_->answers.push_back(QString::fromStdString(dir.file("bad.wav").string()));
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_file();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(window_->status_text(), QStringLiteral("Error loading audio file"));
        const auto messages = dialogs_->messages();
        QCOMPARE(messages.size(), std::size_t{1});
        QCOMPARE(messages[0].kind, QStringLiteral("error"));
        QCOMPARE(messages[0].title, QStringLiteral("Error"));
        // Only the start is compared, which leaves the wording of the reason free to change.
        QVERIFY(messages[0].text.startsWith(QStringLiteral("Could not load audio file: bad.wav is not")));
        QCOMPARE(s.working_signal, original);
        // Both signals are compared with the one from the first load: nothing was added or
        // filtered in between, so they must still be equal.
        QCOMPARE(s.clean_recording, original);
        QCOMPARE(*s.sample_rate, 8000);
        QCOMPARE(label("file_label")->text(),
                 QStringLiteral("File: tone.wav\nSample Rate: 8000 Hz\nDuration: 2.50s"));
    }

    void enteringTheColumnGivesItFocus()
    {
        auto* column = window_->findChild<sorvane::ControlColumn*>(QStringLiteral("canvas"));
        // A widget gets keyboard focus only in an active window. Activation is asynchronous, which
        // is why the check below retries.
        window_->activateWindow();
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), column->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(column, &enter);
        QTRY_VERIFY(column->hasFocus());
    }
};

// Supplies main with the application object that widgets need. The .moc include has to stay below
// the class, because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(ShellTest)
#include "test_shell.moc"
