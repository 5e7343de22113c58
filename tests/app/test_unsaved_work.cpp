// The question before unsaved work is closed or replaced: closing the
// window, opening a project, loading another recording, each answered with
// Save, Discard and Cancel through the dialog seam the window uses.

#include "app/arrow_cursor_dialogs.h"
#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/panels/audio_file_panel.h"
#include "app/panels/presets_panel.h"
#include "app/recovery.h"
#include "app/window_parts.h"
#include "media/wav_writer.h"
#include "recording_dialogs.h"
#include "session/project.h"
#include "session/session.h"
#include "window_test.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <filesystem>
#include <numbers>

using sorvane::LeavingWork;
using sorvane::SaveChoice;
using sorvane::testing::RecordingDialogs;

// Lets addColumn() and QFETCH carry the two enums. The macro specialises a template, so it has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(sorvane::LeavingWork)
Q_DECLARE_METATYPE(sorvane::SaveChoice)

namespace {

QString qpath(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// A quarter of a second of a tone at 8000 Hz; `level` tells recordings apart.
void write_tone(const std::filesystem::path& path, double level)
{
    std::vector<float> samples(2000);
    for (std::size_t n = 0; n < samples.size(); ++n)
        samples[n] = static_cast<float>(level * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / 8000.0));
    sorvane::write_wav16(path, 8000, samples);
}

// The words that end the question's title, compared to the letter below; they also name the data
// rows. A new LeavingWork value needs its words here, a branch in leave() and a place in the data
// list.
const char* doing(LeavingWork leaving)
{
    switch (leaving) {
    case LeavingWork::close_window:
        return "closing";
    case LeavingWork::open_project:
        return "opening another project";
    case LeavingWork::load_recording:
        return "loading another recording";
    case LeavingWork::generate_recording:
        return "generating a test signal";
    }
    return "";
}

}  // namespace

// Qt Test runs init() and cleanup() around every data row, so each row has a fresh window, dialogs
// and folder, while this object and its paths live on. A test queues its answers in dialogs_
// before it acts, because the dialogs are answered while the action runs, and reads afterwards
// what was shown.
class UnsavedWorkTest : public sorvane::testing::WindowTest {
    Q_OBJECT

private:
    std::filesystem::path first_;    // the recording worked on
    std::filesystem::path second_;   // the one loaded instead
    std::filesystem::path other_project_;

    // Work that no project holds: a recording, the band-stop preset applied
    // and a design kept.
    void make_unsaved_work()
    {
        // second_ is written here too, because write_other_project() and leave() need it. A
        // QVERIFY that fails in a helper returns from the helper only: the test is marked as
        // failed but runs on.
        first_ = dir_->file("first.wav");
        second_ = dir_->file("second.wav");
        write_tone(first_, 0.5);
        write_tone(second_, 0.25);
        window_part<sorvane::AudioFilePanel>(*window_).load_audio_path(qpath(first_));
        // The preset filters the recording, so the load has to be committed before it is applied.
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        window_part<sorvane::PresetsPanel>(*window_).load_preset("bandstop");
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(window_->session().state().filtered_audio);
        QVERIFY(window_->session().has_unsaved_work());
        // Forgets what was shown during the set-up, so that a test can demand exactly one
        // question, or none.
        dialogs_->shown.clear();
    }

    // A project of the second recording, made without the window.
    void write_other_project()
    {
        other_project_ = dir_->file("other.sorvane");
        // A session of its own leaves the window's unsaved work untouched.
        sorvane::Session other;
        QVERIFY(other.load(second_).ok());
        QVERIFY(other.save_project(other_project_).ok());
    }

    // Starts `leaving` as the student does: the close button, "Open
    // Project…" answered with the other project, "Load Audio File" answered
    // with the second recording. True when it went through.
    bool leave(LeavingWork leaving)
    {
        switch (leaving) {
        case LeavingWork::close_window:
            // close() returns false when the window refused to close, which is how Cancel shows
            // here.
            return window_->close();
        case LeavingWork::open_project:
            // The test has already queued the path for the save dialog. push_front() puts the
            // project to open ahead of it, because the file is picked first, then the question
            // comes, and the save dialog last. With push_back() the two dialogs would get each
            // other's path.
            dialogs_->answers.push_front(qpath(other_project_));
            child<QAction>("open_project_action")->trigger();
            // After Cancel no work is running, so the wait succeeds at once and the comparison
            // decides: the session's project path is still empty.
            return sorvane::testing::wait_for_work(*window_) && window_->session().project_path() == other_project_;
        case LeavingWork::load_recording:
            dialogs_->answers.push_front(qpath(second_));
            child<QAbstractButton>("load_button")->click();
            return sorvane::testing::wait_for_work(*window_) && window_->session().state().recording_path == second_;
        case LeavingWork::generate_recording: {
            sorvane::TestSignalRequest sine;
            sine.duration_s = 0.25;
            sine.sample_rate = 8000;
            // Test signals have a queue of their own, so the order against the save path does not
            // matter here.
            dialogs_->test_signal_answers.push_back(sine);
            child<QAction>("generate_test_signal_action")->trigger();
            return sorvane::testing::wait_for_work(*window_) && window_->session().state().generated_recording == sine;
        }
        }
        return false;
    }

private slots:
    void each_way_of_leaving_asks_and_follows_the_answer_data()
    {
        QTest::addColumn<LeavingWork>("leaving");
        QTest::addColumn<SaveChoice>("answer");
        // Four ways times three answers give 12 rows, named like "closing, save". Values are
        // streamed in the order of the columns, and QFETCH finds them by the column names.
        for (const LeavingWork leaving :
             {LeavingWork::close_window, LeavingWork::open_project, LeavingWork::load_recording,
              LeavingWork::generate_recording}) {
            for (const auto& [answer, name] : {std::pair{SaveChoice::save, "save"}, std::pair{SaveChoice::discard, "discard"},
                                               std::pair{SaveChoice::cancel, "cancel"}})
                QTest::addRow("%s, %s", doing(leaving), name) << leaving << answer;
        }
    }

    void each_way_of_leaving_asks_and_follows_the_answer()
    {
        QFETCH(LeavingWork, leaving);
        QFETCH(SaveChoice, answer);
        make_unsaved_work();
        write_other_project();
        const auto saved_to = dir_->file("work.sorvane");
        // Both answers are queued in every row. After Discard or Cancel the path must stay unused,
        // which the checks on saved_to show.
        dialogs_->save_answers.push_back(answer);
        dialogs_->answers.push_back(qpath(saved_to));   // the save dialog, for Save
        // Taken after the set-up and just before leaving, so that any difference found after
        // Cancel comes from the leaving itself.
        const std::uint64_t revision = window_->session().revision();
        const QString status = window_->status_text();

        const bool went_on = leave(leaving);

        const auto asked = dialogs_->shown_of(QStringLiteral("save_changes"));
        // One question, even when Save leads on to a save dialog. The count comes first because
        // asked[0] needs an entry.
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(asked[0].title, QStringLiteral("Save your work as a project before %1?").arg(QLatin1String(doing(leaving))));
        // The band-stop preset is (s^2 + 1) / (s^2 + 0.1 s + 1): gain 1 at 0 rad/s and 0 at 1
        // rad/s. Only the start is compared, since the text goes on after the design.
        QVERIFY2(asked[0].text.startsWith(QStringLiteral("Not saved yet: the recording first.wav, H(s) = [1, 0, 1] / "
                                                         "[1, 0.1, 1].")),
                 qPrintable(asked[0].text));
        QVERIFY(asked[0].text.contains(QStringLiteral("Cancel goes back to the work.")));

        // Cancel has to leave the window, the session, the status line and the disk as they were,
        // and must not get as far as the save dialog.
        if (answer == SaveChoice::cancel) {
            QVERIFY(!went_on);
            QVERIFY(window_->isVisible());
            QCOMPARE(window_->session().state().recording_path, first_);
            QCOMPARE(window_->session().revision(), revision);
            QVERIFY(window_->session().has_unsaved_work());
            QVERIFY(window_->session().project_path().empty());
            QCOMPARE(window_->status_text(), status);
            QVERIFY(!std::filesystem::exists(saved_to));
            QVERIFY(dialogs_->shown_of(QStringLiteral("save")).empty());
            return;
        }
        QVERIFY(went_on);
        // The other three ways replace the work inside a window that stays open.
        if (leaving == LeavingWork::close_window)
            QVERIFY(!window_->isVisible());
        QVERIFY(dialogs_->messages().empty());
        if (answer == SaveChoice::discard) {
            QVERIFY(!std::filesystem::exists(saved_to));
            return;
        }
        // Saved before it went on: the file holds the work as it was.
        QCOMPARE(dialogs_->shown_of(QStringLiteral("save")).size(), std::size_t{1});
        // Unless the window was closed, its session already holds the new work, so the old work
        // has to be looked for in the file.
        const sorvane::Project saved = sorvane::read_project(saved_to);
        QCOMPARE(saved.recording_path, std::filesystem::absolute(first_));
        QVERIFY(saved.applied_design);
        QCOMPARE(saved.applied_design->denominator_text, std::string("[1, 0.1, 1]"));
        QVERIFY(saved.design_filtered);
    }

    void nothing_unsaved_asks_nothing()
    {
        make_unsaved_work();
        dialogs_->answers.push_back(qpath(dir_->file("work.sorvane")));
        child<QAction>("save_project_action")->trigger();
        QVERIFY(!window_->session().has_unsaved_work());
        // The save itself asked for a file name; left in the list, that dialog would count as one
        // shown by the close.
        dialogs_->shown.clear();
        QVERIFY(window_->close());
        QVERIFY(dialogs_->shown.empty());
    }

    // Work that belongs to a project is saved into it, without a dialog.
    void save_writes_into_the_project_the_work_belongs_to()
    {
        make_unsaved_work();
        const auto project = dir_->file("work.sorvane");
        dialogs_->answers.push_back(qpath(project));
        child<QAction>("save_project_action")->trigger();
        // Changing the design after the save gives work that has a project path and unsaved
        // changes at the same time, the case under test.
        window_part<sorvane::PresetsPanel>(*window_).load_preset("bandpass");
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        // The first save wrote the band-stop numerator [1, 0, 1]. Finding [1, 0] in the file at
        // the end shows that the close wrote it again.
        const std::string applied = window_->session().state().applied_design.numerator_text;
        QCOMPARE(applied, std::string("[1, 0]"));
        dialogs_->shown.clear();
        // Only the question gets an answer. No path is queued, because the project's own path has
        // to be used.
        dialogs_->save_answers.push_back(SaveChoice::save);

        QVERIFY(window_->close());

        const auto asked = dialogs_->shown_of(QStringLiteral("save_changes"));
        QCOMPARE(asked.size(), std::size_t{1});
        QCOMPARE(asked[0].title, QStringLiteral("Save the changes to the project work.sorvane before closing?"));
        QVERIFY2(asked[0].text.startsWith(QStringLiteral("The work now holds the recording first.wav, H(s) = [1, 0] / "
                                                         "[1, 0.1, 1].")),
                 qPrintable(asked[0].text));
        QVERIFY(dialogs_->shown_of(QStringLiteral("save")).empty());
        QCOMPARE(sorvane::read_project(project).applied_design->numerator_text, applied);
    }

    // Save answered, then the save itself cancelled or failed: the close is
    // cancelled and the work is all still there.
    void a_save_that_does_not_happen_cancels_the_close_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("save dialog cancelled") << false;
        QTest::newRow("save fails") << true;
    }

    void a_save_that_does_not_happen_cancels_the_close()
    {
        QFETCH(bool, fails);
        make_unsaved_work();
        const auto project = dir_->file("work.sorvane");
        if (fails) {
            // A duration that is no number of seconds: the save refuses.
            auto* duration = child<QLineEdit>("playback_duration");
            QVERIFY(duration);
            duration->setText(QStringLiteral("five"));
            // The failing row needs a path to get past the save dialog. The other row queues none,
            // and the dialog then counts as cancelled.
            dialogs_->answers.push_back(qpath(project));
        }
        dialogs_->save_answers.push_back(SaveChoice::save);

        QVERIFY(!window_->close());

        QVERIFY(window_->isVisible());
        QVERIFY(!std::filesystem::exists(project));
        QVERIFY(window_->session().has_unsaved_work());
        QCOMPARE(window_->session().state().recording_path, first_);
        // A cancelled dialog was the student's own choice and brings no message; a failed save has
        // to give its reason, once.
        const auto errors = dialogs_->messages();
        if (fails) {
            QCOMPARE(errors.size(), std::size_t{1});
            QVERIFY2(errors[0].text.startsWith(QStringLiteral("Could not save project: the playback duration 'five'")),
                     qPrintable(errors[0].text));
        } else {
            QVERIFY(errors.empty());
        }
    }

    // The recovery copy goes only with the window: Cancel on close keeps
    // the window running and its copy on disk.
    void cancel_on_close_keeps_the_recovery_copy()
    {
        window_->start_recovery(dir_->path() / "recovery");
        QVERIFY(window_->recovery());
        make_unsaved_work();
        // Brings the copy to disk now, so that the test can look for it without waiting.
        window_->recovery()->flush();
        // Kept as a copy of the path, because recovery() can no longer be asked once the window is
        // gone.
        const std::filesystem::path copy = window_->recovery()->file();
        QVERIFY(std::filesystem::exists(copy));
        dialogs_->save_answers.push_back(SaveChoice::cancel);

        QVERIFY(!window_->close());

        window_->recovery()->flush();
        QVERIFY(std::filesystem::exists(copy));
        // Destroys the window without going through close(), so no question needs an answer. The
        // reset in cleanup() then finds an empty pointer and does nothing.
        window_.reset();
        QVERIFY(!std::filesystem::exists(copy));
    }

    // The dialogs the program really uses: the arrow-cursor layer passes
    // both questions on (a layer that did not would answer them itself),
    // and the message box's three buttons give the three answers.
    void the_window_dialog_layer_passes_both_questions_on()
    {
        // Shared with the layer, so that the test can still see what reached the inner dialogs.
        auto inner = std::make_shared<RecordingDialogs>();
        inner->restore_answers.push_back(true);
        inner->save_answers.push_back(SaveChoice::cancel);
        sorvane::ArrowCursorDialogs layer(inner);
        QVERIFY(layer.restore_work(nullptr, QStringLiteral("work left behind")));
        QCOMPARE(inner->restore_asked, 1);
        QCOMPARE(layer.ask_save_changes(nullptr, QStringLiteral("Save?"), QStringLiteral("details")), SaveChoice::cancel);
        QCOMPARE(inner->shown_of(QStringLiteral("save_changes")).size(), std::size_t{1});
    }

    void the_message_box_buttons_give_the_answers_data()
    {
        // An int, because the Esc row uses -1, which is no button of the box.
        QTest::addColumn<int>("button");
        QTest::addColumn<SaveChoice>("answer");
        QTest::newRow("Save") << int(QMessageBox::Save) << SaveChoice::save;
        QTest::newRow("Discard") << int(QMessageBox::Discard) << SaveChoice::discard;
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << SaveChoice::cancel;
        QTest::newRow("Esc") << -1 << SaveChoice::cancel;
    }

    void the_message_box_buttons_give_the_answers()
    {
        QFETCH(int, button);
        QFETCH(SaveChoice, answer);
        QString shown_text;
        QString informative;
        QTimer press;
        // ask_save_changes() blocks until the box is answered, so the press has to come from a
        // timer that fires in the box's own event loop. It repeats because the box may not be up
        // at the first tick.
        press.setInterval(10);
        connect(&press, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the press, so that no later tick presses again. The texts are copied
            // here because the box may be gone once the call returns.
            press.stop();
            shown_text = box->text();
            informative = box->informativeText();
            if (button < 0)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(static_cast<QMessageBox::StandardButton>(button))->click();
        });
        press.start();
        sorvane::QtDialogs dialogs;
        QCOMPARE(dialogs.ask_save_changes(window_.get(), QStringLiteral("Save your work as a project before closing?"),
                                          QStringLiteral("Not saved yet: no recording.")),
                 answer);
        QCOMPARE(shown_text, QStringLiteral("Save your work as a project before closing?"));
        QCOMPARE(informative, QStringLiteral("Not saved yet: no recording."));
    }
};

// The Q_OBJECT class stands in a .cpp file, so its moc output has to be included here, after the
// class.
QTEST_MAIN(UnsavedWorkTest)
#include "test_unsaved_work.moc"
#include "wait_for_work.h"
