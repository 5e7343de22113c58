#pragma once

#include "assignment/assignment.h"
#include "assignment/checklist.h"

#include <QGroupBox>

#include <filesystem>
#include <optional>
#include <string>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sorvane {

class Controller;

// The "📋 Assignment" group: the task of the assignment opened with
// File → "Open Assignment…", the student id, and the checklist of the
// design against the assignment's criteria — each criterion with its
// measured value, its margin, ✓ or ✗ and its points, and the total. The
// checklist is measured again on every change of the work; while a root is
// dragged the criteria on H follow at once and those on the sound keep
// their last values until the drag ends. "Hand in" saves the work as a
// hand-in (the project with the assignment's id and hash and the student
// id). The assignment and the student id live in the Session; the group
// keeps only the assignment file as read, for its criteria.
class AssignmentPanel final : public QGroupBox {
    Q_OBJECT
public:
    AssignmentPanel(Controller& controller, QWidget* parent);

    // "Open Assignment…": asks for the file, reads it, loads its recording
    // when it lies beside it, and adds its noise for the student when a
    // student id is set. A file that cannot be read shows the "Error"
    // dialog and changes nothing.
    void open_assignment();
    bool open_assignment_path(const QString& path);
    // The student id typed: kept in the Session; the assignment's noise for
    // this student replaces the noise.
    void set_student_id(const QString& student_id);
    // "Hand in": asks where to save, then writes the hand-in.
    void hand_in();

    // What the checklist shows now (for tests and 'check').
    [[nodiscard]] const Checklist& checklist() const { return checklist_; }
    // Why the loaded recording is not the one the hand-in is graded on,
    // shown above the checklist and said again by "Hand in"; nothing when
    // it is.
    [[nodiscard]] const std::optional<std::string>& recording_warning() const { return mismatch_; }

private:
    void update_from_session();
    // Compares the loaded recording with the assignment's (hashing the
    // loaded file only when another one was loaded) and shows the warning.
    void check_recording();
    void measure(const std::optional<AnalogFilter>& previewed);
    void show_checklist();

    Controller& controller_;
    std::optional<Assignment> assignment_;
    Checklist checklist_;
    Checklist last_sound_;   // the last checklist measured on the sound
    std::optional<std::string> expected_sha256_;   // of the assignment's recording
    std::filesystem::path hashed_path_;            // the loaded file loaded_sha256_ is of
    std::optional<std::string> loaded_sha256_;
    std::optional<std::string> mismatch_;
    QLabel* recording_warning_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* task_ = nullptr;
    QLineEdit* student_ = nullptr;
    QGridLayout* rows_ = nullptr;
    QLabel* total_ = nullptr;
    QPushButton* hand_in_button_ = nullptr;
};

}  // namespace sorvane
