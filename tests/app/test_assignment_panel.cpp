// The assignment group: File → "Open Assignment…" shows the task and the
// checklist, the student id brings the assignment's noise for that student,
// the checklist follows every apply and every drag of a root, and
// "Hand in" writes a hand-in that the grader measures as the window did.
#include "app/main_window.h"
#include "app/panels/assignment_panel.h"
#include "app/panels/audio_file_panel.h"
#include "app/window_parts.h"
#include "assignment/grading.h"
#include "assignment/sha256.h"
#include "media/wav_writer.h"
#include "recording_dialogs.h"
#include "window_test.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <numbers>

namespace {

using namespace sorvane;

QString qpath(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A notch at 50 Hz: 98696.044 is (2π · 50)², so the numerator s² + 98696.044 is zero at that
// frequency. The middle term 62.83 is 2π · 10, a stop band about 10 Hz wide, which leaves 300 Hz
// within about 0.01 dB of unity. Both gain criteria of the course are therefore met.
const FilterDesign notch{"[1, 0, 98696.044]", "[1, 62.83, 98696.044]", "50"};

class AssignmentPanelTest : public sorvane::testing::WindowTest {
    Q_OBJECT

    std::filesystem::path write_course()
    {
        // One second at 8000 samples per second: a 300 Hz tone to keep and a 50 Hz hum to remove.
        // The amplitudes 0.5 and 0.3 add up to 0.8 at most, so the 16-bit file does not clip.
        std::vector<float> s(8000);
        for (std::size_t n = 0; n < s.size(); ++n) {
            const double t = static_cast<double>(n) / 8000;
            s[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 300 * t) +
                                      0.3 * std::sin(2 * std::numbers::pi * 50 * t));
        }
        write_wav16(dir_->file("hum.wav"), 8000, s);
        // The stream is a temporary, closed at the end of this statement, so the JSON is complete
        // on disk before the path is returned. The points add up to 3 + 2 + 1 + 3 = 9, the total
        // that the tests expect; the order of the criteria matters too, because a test reads them
        // by index.
        std::ofstream(dir_->file("task.json"))
            << R"({"version": 1, "id": "hum-1", "title": "Remove the mains hum", "text": "Take the 50 Hz hum out, keep the tone.",
                 "recording": "hum.wav", "noise": {"mode": "snr", "level_db": 30, "seed": "per-student"},
                 "criteria": [
                   {"id": "notch", "kind": "gain_at", "frequency_hz": 50, "max_db": -20, "points": 3},
                   {"id": "tone", "kind": "gain_at", "frequency_hz": 300, "min_db": -1, "max_db": 1, "points": 2},
                   {"id": "stable", "kind": "stable", "points": 1},
                   {"id": "hum", "kind": "hum_reduction", "frequency_hz": 50, "min_db": 20, "points": 3}]})";
        return dir_->file("task.json");
    }

    // Opens the course through the menu action, as a user would, and returns the panel, or null
    // when the action or the panel is not found. Callers check for null before they use it.
    AssignmentPanel* open_course()
    {
        const std::filesystem::path task = write_course();
        // The answer has to be queued before the action is triggered, because the file dialog
        // takes it during the trigger.
        dialogs_->answers.push_back(qpath(task));
        auto* action = child<QAction>("open_assignment_action");
        if (!action)
            return nullptr;
        action->trigger();
        return child<AssignmentPanel>("assignment_group");
    }

private slots:
    void opening_shows_the_task_and_a_pending_checklist()
    {
        AssignmentPanel* panel = open_course();
        QVERIFY(panel);
        // isVisibleTo() asks whether the panel would show if the window did, so the check does not
        // depend on the window being on screen.
        QVERIFY(panel->isVisibleTo(window_.get()));
        QCOMPARE(child<QLabel>("assignment_title")->text(), QStringLiteral("Remove the mains hum"));
        QVERIFY(window_->controller().session().has_recording());
        const auto& work = window_->controller().session().assignment();
        QVERIFY(work);
        QCOMPARE(QString::fromStdString(work->hand_in.assignment_id), QStringLiteral("hum-1"));
        QCOMPARE(panel->checklist().results.size(), std::size_t{4});
        // No student id and no filter have been given yet, so each criterion is pending and the
        // total is 0 of 9, not a list of failures.
        for (const CriterionResult& r : panel->checklist().results)
            QVERIFY(r.pending);
        QCOMPARE(child<QLabel>("checklist_total")->text(), QStringLiteral("Total: 0 / 9 points"));
    }

    void an_unreadable_assignment_changes_nothing()
    {
        // The task has no title. Reading it must fail as a whole: one error that names the file
        // and the field, with neither an assignment nor a recording left in the session.
        std::ofstream(dir_->file("bad.json")) << R"({"version": 1, "id": "x"})";
        dialogs_->answers.push_back(qpath(dir_->file("bad.json")));
        child<QAction>("open_assignment_action")->trigger();
        QVERIFY(!window_->controller().session().assignment());
        QVERIFY(!window_->controller().session().has_recording());
        // Checked first because back() on an empty list is undefined.
        QVERIFY(!dialogs_->shown.empty());
        QCOMPARE(dialogs_->shown.back().kind, QStringLiteral("error"));
        QVERIFY2(dialogs_->shown.back().text.contains(QStringLiteral("bad.json: field 'title' is missing")),
                 qPrintable(dialogs_->shown.back().text));
    }

    void student_id_apply_drag_and_hand_in()
    {
        AssignmentPanel* panel = open_course();
        QVERIFY(panel);
        Controller& controller = window_->controller();

        // Handing in before the student id is typed: a warning, no file.
        child<QPushButton>("hand_in")->click();
        QCOMPARE(dialogs_->shown.back().kind, QStringLiteral("warning"));

        auto* student = child<QLineEdit>("student_id");
        student->setText(QStringLiteral("s1"));
        // setText() does not emit editingFinished, the signal a user causes by leaving the field,
        // so the test emits it.
        emit student->editingFinished();
        // Read again from disk so that the expected noise seed is worked out apart from the
        // window, from the assignment and the id "s1".
        const Assignment assignment = read_assignment(dir_->file("task.json"));
        QCOMPARE(QString::fromStdString(controller.session().assignment()->hand_in.student_id), QStringLiteral("s1"));
        QVERIFY(controller.state().has_noise);
        QCOMPARE(controller.state().noise_seed, std::optional<std::uint64_t>(noise_seed_for(assignment, "s1")));

        QVERIFY(controller.apply_design(notch));
        // The filtering runs in the background, and the hum criterion needs its result, so the
        // checklist is complete only after this wait.
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        for (const CriterionResult& r : panel->checklist().results)
            QVERIFY2(r.passed, r.criterion.id.c_str());
        QCOMPARE(child<QLabel>("checklist_total")->text(), QStringLiteral("Total: 9 / 9 points"));

        // A root dragged: the criteria on H follow at once (the notch moved
        // to 150 Hz misses 50 Hz), the sound keeps its last result.
        const double w = 2 * std::numbers::pi * 150;
        // The same notch moved to 150 Hz. At 50 Hz its gain is now close to 0 dB, far above the
        // allowed -20, so the 3 points of the first criterion are lost: 9 - 3 = 6. The 300 Hz tone
        // still passes, at about -0.01 dB.
        controller.preview(AnalogFilter{{1, 0, w * w}, {1, 62.83, w * w}});
        QVERIFY(!panel->checklist().results[0].passed);
        // The hum criterion is measured on the filtered sound, which a preview does not compute
        // again, so it keeps its pass from the applied filter.
        QVERIFY(panel->checklist().results[3].passed);
        QCOMPARE(child<QLabel>("checklist_total")->text(), QStringLiteral("Total: 6 / 9 points"));
        // Saves a picture of the checklist only when the variable names a file; the checks do not
        // depend on it.
        if (qEnvironmentVariableIsSet("SORVANE_CHECKLIST_PNG"))
            panel->grab().save(qEnvironmentVariable("SORVANE_CHECKLIST_PNG"));
        // Ending the preview brings back the applied filter, and with it the full 9 points without
        // another apply.
        controller.end_preview();
        QCOMPARE(child<QLabel>("checklist_total")->text(), QStringLiteral("Total: 9 / 9 points"));

        // The hand-in is graded as the window measured it.
        const std::filesystem::path handed = dir_->file("s1.sorvane");
        dialogs_->answers.push_back(qpath(handed));
        child<QPushButton>("hand_in")->click();
        QVERIFY(std::filesystem::exists(handed));
        // The grader works from the saved file and the assignment alone, so equal values show that
        // the hand-in carries what is needed to repeat the window's measurement.
        const GradedHandIn graded = Grader(assignment).grade(handed);
        QCOMPARE(graded.status, GradeStatus::graded);
        // Equal sizes come first, because the loop below uses one index for both lists.
        QCOMPARE(graded.checklist.results.size(), panel->checklist().results.size());
        for (std::size_t i = 0; i < graded.checklist.results.size(); ++i)
            QCOMPARE(graded.checklist.results[i].value, panel->checklist().results[i].value);
    }

    // Another recording than the assignment's: the checklist says it
    // measures a different sound, and "Hand in" says so before it asks where
    // to save. A copy of the recording elsewhere is the same sound; a
    // recording changed on disk under the assignment's name is not.
    void another_recording_is_said_by_the_checklist_and_by_hand_in()
    {
        AssignmentPanel* panel = open_course();
        QVERIFY(panel);
        auto* warning = child<QLabel>("recording_warning");
        QVERIFY(warning);
        QVERIFY(!panel->recording_warning());
        QVERIFY(!warning->isVisibleTo(window_.get()));

        std::vector<float> other(8000);
        for (std::size_t n = 0; n < other.size(); ++n)
            other[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(n) / 8000));
        std::filesystem::create_directories(dir_->file("elsewhere"));
        // Same length and rate as the assignment's recording but a 440 Hz tone, so only the
        // content of the sound sets it apart.
        write_wav16(dir_->file("elsewhere/clean.wav"), 8000, other);
        auto& audio = window_part<AudioFilePanel>(*window_);
        audio.load_audio_path(qpath(dir_->file("elsewhere/clean.wav")));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        const QString expected = QStringLiteral(
            "The loaded recording is not this assignment's (hum.wav): the checklist measures a different sound. "
            "Load hum.wav to measure what will be graded.");
        // value_or("") turns a missing warning into an ordinary mismatch instead of a read from an
        // empty optional.
        QCOMPARE(QString::fromStdString(panel->recording_warning().value_or("")), expected);
        QVERIFY(warning->isVisibleTo(window_.get()));
        QVERIFY(warning->text().contains(expected));

        Controller& controller = window_->controller();
        auto* student = child<QLineEdit>("student_id");
        student->setText(QStringLiteral("s1"));
        emit student->editingFinished();
        QVERIFY(controller.apply_design(notch));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        if (qEnvironmentVariableIsSet("SORVANE_RECORDING_WARNING_PNG"))
            panel->grab().save(qEnvironmentVariable("SORVANE_RECORDING_WARNING_PNG"));
        // Earlier steps may have added entries to the dialog record, so the test counts from here.
        const std::size_t before = dialogs_->shown.size();
        const std::filesystem::path handed = dir_->file("s1.sorvane");
        dialogs_->answers.push_back(qpath(handed));
        child<QPushButton>("hand_in")->click();
        // Two new entries, in this order: the warning, then the question where to save. The
        // warning does not stop the hand-in.
        QCOMPARE(dialogs_->shown.size(), before + 2);
        QCOMPARE(dialogs_->shown[before].kind, QStringLiteral("warning"));
        QCOMPARE(dialogs_->shown[before].title, QStringLiteral("Warning"));
        QVERIFY2(dialogs_->shown[before].text.startsWith(expected), qPrintable(dialogs_->shown[before].text));
        QVERIFY(dialogs_->shown[before].text.contains(QStringLiteral("graded on the assignment's recording")));
        QCOMPARE(dialogs_->shown[before + 1].kind, QStringLiteral("save"));
        QVERIFY(std::filesystem::exists(handed));   // handing in is still the student's choice

        // A copy of the assignment's recording elsewhere: the same sound.
        std::filesystem::copy_file(dir_->file("hum.wav"), dir_->file("elsewhere/hum_copy.wav"));
        // Another path with the same bytes: the warning must go, which shows that the recording is
        // recognised by its content and not by its location.
        audio.load_audio_path(qpath(dir_->file("elsewhere/hum_copy.wav")));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(!panel->recording_warning());
        QVERIFY(!warning->isVisibleTo(window_.get()));

        // The assignment's own file, changed on disk since the assignment
        // was opened, and loaded again.
        write_wav16(dir_->file("hum.wav"), 8000, other);
        audio.load_audio_path(qpath(dir_->file("hum.wav")));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(panel->recording_warning());
        QVERIFY2(panel->recording_warning()->starts_with("The loaded recording hum.wav is not the one this "
                                                         "assignment was written for"),
                 panel->recording_warning()->c_str());

        // Without a warning, "Hand in" asks only where to save.
        write_course();
        audio.load_audio_path(qpath(dir_->file("hum.wav")));
        QVERIFY(sorvane::testing::wait_for_work(*window_));
        QVERIFY(!panel->recording_warning());
        const std::size_t quiet = dialogs_->shown.size();
        dialogs_->answers.push_back(qpath(dir_->file("s1b.sorvane")));
        child<QPushButton>("hand_in")->click();
        // One new entry this time, the save question, against two when the recording was wrong.
        QCOMPARE(dialogs_->shown.size(), quiet + 1);
        QCOMPARE(dialogs_->shown[quiet].kind, QStringLiteral("save"));
    }
};

}  // namespace

QTEST_MAIN(AssignmentPanelTest)
#include "test_assignment_panel.moc"
