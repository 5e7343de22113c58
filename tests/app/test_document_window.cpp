// The window as a view of one document: each case guards a defect found by
// using the window as a student would, through the real dialog seam.
#include "app/window_parts.h"
#include "app/player.h"
#include "app/main_window.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/designs_panel.h"
#include "app/panels/export_panel.h"
#include "app/project_menu.h"
#include "media/wav_writer.h"
#include "recording_dialogs.h"
#include "window_test.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <numbers>
#include <vector>

using sorvane::window_part;

namespace {

// The helpers stand above "private slots", so Qt Test does not run them as cases. They reach the
// window through window_ at each call and so also work after a case has closed it and opened
// another.
class DocumentWindowTest : public sorvane::testing::WindowTest {
    Q_OBJECT

    QPushButton* button(const char* name) { return child<QPushButton>(name); }
    sorvane::Player& player() { return window_->controller().player(); }
    // A reference to the session's state, fetched anew by each check, so what is compared is the
    // state at that moment.
    const sorvane::SessionState& state() { return window_->session().state(); }

    // Writes a 440 Hz tone, 16000 samples for the default two seconds at 8000 Hz, loads it by path
    // and waits for the load. The path is returned for the case that compares folders.
    std::filesystem::path load_recording(double seconds = 2.0)
    {
        const int rate = 8000;
        std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
        for (std::size_t n = 0; n < samples.size(); ++n)
            samples[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / rate));
        const auto path = dir_->file("tone.wav");
        sorvane::write_wav16(path, rate, samples);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(QString::fromStdString(path.string()));
        // QVERIFY would expand to a bare return, which a function with a result does not allow, so
        // the failure is reported by hand.
        if (!sorvane::testing::wait_for_work(*window_))
            QTest::qFail("the load did not end", __FILE__, __LINE__);
        return path;
    }

    // Just types the texts; the filter does not change until the apply button is clicked.
    void type_design(const char* numerator, const char* denominator)
    {
        child<QPlainTextEdit>("numerator_entry")->setPlainText(QLatin1String(numerator));
        child<QPlainTextEdit>("denominator_entry")->setPlainText(QLatin1String(denominator));
    }

private slots:
    // Reset to Original and Add Noise while "C Filtered" loops: the result
    // the plots drop is no longer played, and C is no longer lit.
    void aDiscardedResultStopsItsSound_data()
    {
        // Each row gives the object name of the button that discards the result.
        QTest::addColumn<QString>("press");
        QTest::newRow("reset to original") << QStringLiteral("reset_to_original_button");
        QTest::newRow("add noise") << QStringLiteral("add_noise_button");
    }
    void aDiscardedResultStopsItsSound()
    {
        QFETCH(QString, press);
        load_recording();
        // The reset needs noise to take away, so this row adds some first. The other row adds it
        // as the press under test.
        if (press == QLatin1String("reset_to_original_button")) {
            button("add_noise_button")->click();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
        }
        // 1/(0.001s + 1), a low-pass with its corner at 1000 rad/s, about 159 Hz.
        type_design("[1]", "[0.001, 1]");
        button("apply_filter_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(state().filtered_audio);
        // With the loop on, the sound does not run out after two seconds, so silence later can
        // only come from the press.
        child<QCheckBox>("loop_toggle")->setChecked(true);
        button("source_c_button")->click();
        QVERIFY(player().is_playing());
        QVERIFY(button("source_c_button")->isChecked());

        child<QPushButton>(press)->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(!state().filtered_audio);
        // Asks the output itself, so a player that merely forgot its source while the sound went
        // on would fail.
        QVERIFY(!player().output().is_sounding());
        QVERIFY(!button("source_c_button")->isChecked());
        QVERIFY(!button("play_filtered_button")->isChecked());
        QVERIFY2(window_->status_text().contains(QStringLiteral("Playback stopped")), qPrintable(window_->status_text()));
    }

    // After switching to B, the Play Filtered button does not read
    // "■ Playing Original"; with noise, B and Play Original say it is noisy.
    void playLabelsNameWhatPlays()
    {
        load_recording();
        type_design("[1]", "[0.001, 1]");
        button("apply_filter_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        child<QCheckBox>("loop_toggle")->setChecked(true);
        button("play_filtered_button")->click();
        QCOMPARE(button("play_filtered_button")->text(), QStringLiteral("■ Playing Filtered"));
        // Switches the source while the sound runs: the "■ Playing" label has to move from one
        // button to the other.
        button("source_b_button")->click();
        QCOMPARE(button("play_filtered_button")->text(), QStringLiteral("Play Filtered"));
        QCOMPARE(button("play_original_button")->text(), QStringLiteral("■ Playing Original"));
        // Stopped first, so the checks below read the labels of the idle buttons.
        button("stop_button")->click();

        QCOMPARE(button("source_b_button")->text(), QStringLiteral("B Original"));
        button("add_noise_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(button("source_b_button")->text(), QStringLiteral("B Original + noise"));
        QCOMPARE(button("play_original_button")->text(), QStringLiteral("Play Original + noise"));
        button("reset_to_original_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(button("play_original_button")->text(), QStringLiteral("Play Original"));
    }

    // A numerator typed but not applied is marked, and the project keeps it
    // as typed beside the applied one.
    void typedButUnappliedTextsAreMarkedAndSaved()
    {
        load_recording();
        auto* mark = child<QLabel>("design_edited_mark");
        QVERIFY(!mark->isVisible());
        type_design("[1, 0]", "[1, 1]");
        QVERIFY(mark->isVisible());
        QVERIFY(button("apply_filter_button")->isDefault());
        // The typed text is in the state at once, while the applied filter is still empty; the two
        // are kept apart.
        QCOMPARE(state().typed_design.numerator_text, std::string("[1, 0]"));
        QVERIFY(!state().current_filter);
        button("apply_filter_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(!mark->isVisible());
        // Now the typed numerator [2, 0] differs from the applied [1, 0], so the reopened project
        // shows which text went where.
        type_design("[2, 0]", "[1, 1]");
        QVERIFY(mark->isVisible());

        const auto project = dir_->file("typed.sorvane");
        // Queued before the save asks for a file name, since the recorder answers from this list.
        dialogs_->answers.push_back(QString::fromStdString(project.string()));
        window_part<sorvane::ProjectMenu>(*window_).save_project();
        // The window is destroyed and a new one opened, so the texts checked below have to come
        // from the project file and not from widgets that were still alive.
        window_.reset();
        QVERIFY(sorvane::testing::open_app(window_, dialogs_));
        QVERIFY(window_part<sorvane::ProjectMenu>(*window_).open_project_path(QString::fromStdString(project.string())));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QCOMPARE(child<QPlainTextEdit>("numerator_entry")->toPlainText(), QStringLiteral("[2, 0]"));
        QCOMPARE(state().applied_design.numerator_text, std::string("[1, 0]"));
        // isVisibleTo asks whether the mark would show once the window does, so the check does not
        // depend on the new window being on screen.
        QVERIFY(child<QLabel>("design_edited_mark")->isVisibleTo(window_.get()));
    }

    // "✕" is undone by Ctrl+Z, and the other designs keep their colours.
    void removingAKeptDesignIsUndoneWithItsColours()
    {
        load_recording();
        // Three different filters, 1/(s + 1) to 1/(s + 3). Each is applied, and its work finished,
        // before it is kept.
        for (const char* den : {"[1, 1]", "[1, 2]", "[1, 3]"}) {
            type_design("[1]", den);
            button("apply_filter_button")->click();
            QVERIFY(sorvane::testing::wait_for_work(*window_));
            button("keep_design_button")->click();
        }
        QCOMPARE(window_->session().kept_designs().size(), std::size_t{3});
        // Copied before the removal, since the list changes under it.
        const std::size_t third_colour = window_->session().kept_designs()[2].colour;
        // The number in the name counts from 0, so this removes the middle design, H2.
        button("remove_design_1")->click();
        QCOMPARE(window_->session().kept_designs().size(), std::size_t{2});
        // The third design has moved up to index 1 but keeps its colour: the colour belongs to the
        // design, not to its place in the list.
        QCOMPARE(window_->session().kept_designs()[1].colour, third_colour);

        QTest::keyClick(window_.get(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(window_->session().kept_designs().size(), std::size_t{3});
        // H2 has to return to the middle, not to the end, with the third design behind it again.
        QCOMPARE(window_->session().kept_designs()[1].name, std::string("H2"));
        QCOMPARE(window_->session().kept_designs()[2].colour, third_colour);
        QVERIFY2(window_->status_text().startsWith(QStringLiteral("Undid")), qPrintable(window_->status_text()));
    }

    // Unsaved work shows as "*" in the title; a save clears it.
    void unsavedWorkShowsInTheTitle()
    {
        QVERIFY(!window_->windowTitle().endsWith(QStringLiteral(" *")));
        load_recording();
        // The noise is the change that has to be saved; the title is not checked after the load
        // alone.
        button("add_noise_button")->click();
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->windowTitle().endsWith(QStringLiteral(" *")));
        const auto project = dir_->file("work.sorvane");
        dialogs_->answers.push_back(QString::fromStdString(project.string()));
        window_part<sorvane::ProjectMenu>(*window_).save_project();
        QVERIFY(!window_->windowTitle().endsWith(QStringLiteral(" *")));
    }

    // "Save All Plots" and "Open Project" open beside the recording.
    void dialogsStartBesideTheRecording()
    {
        const auto recording = load_recording();
        const QString folder = QString::fromStdString(recording.parent_path().string());
        window_part<sorvane::ExportPanel>(*window_).save_plots();
        // Checks which dialog came last before trusting the start folder, which is that of the
        // latest dialog.
        QCOMPARE(dialogs_->shown.back().kind, QStringLiteral("folder"));
        QCOMPARE(dialogs_->last_start_folder, folder);
        window_part<sorvane::ProjectMenu>(*window_).open_project();
        QCOMPARE(dialogs_->shown.back().title, QStringLiteral("Open Project"));
        // Compared again because the second dialog sets its own start folder.
        QCOMPARE(dialogs_->last_start_folder, folder);
    }
};

}  // namespace

// The moc output below is included into this same source file, so it can see the class although it
// stands in an unnamed namespace.
QTEST_MAIN(DocumentWindowTest)
#include "test_document_window.moc"
#include "wait_for_work.h"
