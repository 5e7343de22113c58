/*
 * Shows an opened assignment with its checklist, and saves the student's project as the hand-in.
 * The assignment is held here, while the student's work lives in the session, and the panel shows
 * itself only while their ids agree. A session change runs update_from_session, which checks the
 * recording, measures the criteria and redraws the rows; a filter preview goes straight to
 * measure. The student id matters to both noise and criteria, so a new id leads to a fresh
 * measurement.
 */
#include "app/panels/assignment_panel.h"

#include "app/controller.h"
#include "app/fonts.h"
#include "assignment/sha256.h"
#include "base/error.h"
#include "session/project.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

namespace sorvane {

namespace {

// Passes the size along, so the text need not end at the first null character.
QString qt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string fixed2_words(const ResolvedCriterion& c, double value) { return value_words(c, value); }

}  // namespace

AssignmentPanel::AssignmentPanel(Controller& controller, QWidget* parent)
    : QGroupBox(QStringLiteral("📋 Assignment"), parent), controller_(controller)
{
    setObjectName(QStringLiteral("assignment_group"));
    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("assignment_title"));
    QFont bold = arial(10);
    bold.setBold(true);
    title_->setFont(bold);
    title_->setWordWrap(true);
    layout->addWidget(title_);
    task_ = new QLabel(this);
    task_->setObjectName(QStringLiteral("assignment_text"));
    task_->setFont(arial(9));
    task_->setWordWrap(true);
    layout->addWidget(task_);

    auto* student_row = new QHBoxLayout;
    student_row->addWidget(new QLabel(QStringLiteral("Student id:"), this));
    student_ = new QLineEdit(this);
    student_->setObjectName(QStringLiteral("student_id"));
    student_->setPlaceholderText(QStringLiteral("letters, digits, . _ -"));
    student_row->addWidget(student_, 1);
    layout->addLayout(student_row);
    // editingFinished comes on Enter and again when the field loses focus; set_student_id ignores
    // an id that has not changed, so the second signal does nothing.
    connect(student_, &QLineEdit::editingFinished, this, [this] { set_student_id(student_->text()); });

    recording_warning_ = new QLabel(this);
    recording_warning_->setObjectName(QStringLiteral("recording_warning"));
    recording_warning_->setFont(arial(9));
    recording_warning_->setWordWrap(true);
    recording_warning_->setStyleSheet(QStringLiteral("color: #b00000"));
    recording_warning_->setVisible(false);
    layout->addWidget(recording_warning_);

    // Left empty here; show_checklist fills it anew after each measurement.
    rows_ = new QGridLayout;
    rows_->setHorizontalSpacing(8);
    layout->addLayout(rows_);
    total_ = new QLabel(this);
    total_->setObjectName(QStringLiteral("checklist_total"));
    total_->setFont(bold);
    layout->addWidget(total_);
    hand_in_button_ = new QPushButton(QStringLiteral("📤 Hand in"), this);
    hand_in_button_->setObjectName(QStringLiteral("hand_in"));
    connect(hand_in_button_, &QPushButton::clicked, this, [this] { hand_in(); });
    layout->addWidget(hand_in_button_);

    connect(&controller_, &Controller::changed, this, [this](const Changes& changes) {
        if (changes.recording)
            hashed_path_.clear();   // a file loaded again may have changed on disk
        update_from_session();
    });
    // A preview only measures: the recording is not checked again and the texts stay as they are.
    connect(&controller_, &Controller::previewing, this, [this](const AnalogFilter& h) { measure(h); });
    // Without a filter to preview, measure goes back to the session's own results.
    connect(&controller_, &Controller::preview_ended, this, [this] { measure(std::nullopt); });
    // Stays hidden until update_from_session finds an assignment that matches the session.
    setVisible(false);
}

void AssignmentPanel::open_assignment()
{
    const QString path = controller_.dialogs().open_file(controller_.dialog_parent(), QStringLiteral("Open Assignment"),
                                                         {QStringLiteral("Assignments (*.json)"),
                                                          QStringLiteral("All files (*)")});
    if (!path.isEmpty())
        open_assignment_path(path);
}

// Reads the file, makes it the session's assignment, and loads its recording and adds its noise
// where needed. Returns false if the reading or a session step fails.
bool AssignmentPanel::open_assignment_path(const QString& path)
{
    Assignment read;
    try {
        // Read into a local first, so a file that cannot be read leaves the current assignment
        // untouched.
        read = read_assignment(std::filesystem::path(path.toStdString()));
    } catch (const Error& e) {
        // The operation does nothing but fail, which sends the read error through the controller's
        // usual error report.
        controller_.perform({QStringLiteral("Error opening assignment"), QStringLiteral("Could not open assignment: ")},
                            [&](Session&) -> Outcome { return Outcome::fail(e.what()); });
        return false;
    }
    const std::optional<AssignmentWork>& before = controller_.session().assignment();
    // Opening the same assignment again keeps the student id; another assignment starts with none.
    // The id is copied because set_assignment below replaces the work it comes from.
    const std::string student =
        before && before->hand_in.assignment_id == read.id ? before->hand_in.student_id : std::string();
    // The members are set before perform, so a refresh that it causes already sees the new
    // assignment.
    assignment_ = read;
    // An assignment that gives no hash is compared with the hash of its own recording file as it
    // is now.
    expected_sha256_ = read.recording_sha256 ? read.recording_sha256 : file_sha256(read.recording_path);
    hashed_path_.clear();
    const bool ok = controller_.perform(
        {QStringLiteral("Error opening assignment"), QStringLiteral("Could not open assignment: ")},
        [&](Session& session) {
            session.set_assignment(AssignmentWork{read.path, HandIn{read.id, read.sha256, student}});
            Changes changes;
            // The recording is loaded only if another one, or none, is in the session. The
            // comparison is on the path text: "/w/a/../b.wav" becomes "/w/b.wav", but symbolic
            // links are not followed.
            if (session.state().recording_path.empty() ||
                std::filesystem::absolute(session.state().recording_path).lexically_normal() != read.recording_path) {
                Outcome loaded = session.load(read.recording_path);
                if (!loaded.ok())
                    return Outcome::fail("its recording could not be loaded: " + loaded.message);
                changes |= loaded.changes;
            }
            // The seed depends on the student id, so without one no noise is added yet;
            // set_student_id adds it once an id is typed.
            if (read.noise && !student.empty()) {
                Outcome noisy = session.add_noise(read.noise->settings, noise_seed_for(read, student));
                if (!noisy.ok())
                    return noisy;
                changes |= noisy.changes;
            }
            return Outcome::success(changes);
        });
    student_->setText(qt(student));
    // Runs after a failure too, so the panel shows whatever state the session is now in.
    update_from_session();
    if (ok)
        controller_.set_status(QStringLiteral("Assignment opened: ") + qt(read.title));
    return ok;
}

// Stores a new id in the hand-in and adds the noise that belongs to it. Does nothing without an
// open assignment.
void AssignmentPanel::set_student_id(const QString& student_id)
{
    const std::optional<AssignmentWork>& work = controller_.session().assignment();
    if (!work || !assignment_)
        return;
    const std::string id = student_id.trimmed().toStdString();
    // Compared after trimming, so added spaces alone do not cause the noise to be added again.
    if (id == work->hand_in.student_id)
        return;
    if (const auto problem = id_problem(id, "the student id")) {
        controller_.warn("The student id is not valid: " + *problem + ".");
        // The session still holds the earlier id, so the field goes back to it.
        student_->setText(qt(work->hand_in.student_id));
        return;
    }
    const Assignment assignment = *assignment_;
    controller_.perform({QStringLiteral("Error adding noise"), QStringLiteral("Could not add noise: ")},
                        [&](Session& session) {
                            session.set_student_id(id);
                            // With no noise in the assignment, or no recording to add it to,
                            // storing the id is all there is to do.
                            if (!assignment.noise || !session.has_recording())
                                return Outcome::success({});
                            return session.add_noise(assignment.noise->settings, noise_seed_for(assignment, id));
                        });
    // Criteria are resolved per student, so the limits shown may change with the id.
    update_from_session();
}

// Asks for what is missing in order: the student id, then an applied filter, then a file name.
// Cancelling the file dialog saves nothing.
void AssignmentPanel::hand_in()
{
    const std::optional<AssignmentWork>& work = controller_.session().assignment();
    if (!work || work->hand_in.student_id.empty()) {
        controller_.warn("Please type your student id first.");
        return;
    }
    if (!controller_.state().current_filter) {
        controller_.warn("Please apply your filter first.");
        return;
    }
    check_recording();
    // A different recording brings a warning but does not stop the hand-in.
    if (mismatch_)
        controller_.dialogs().warning(controller_.dialog_parent(), QStringLiteral("Warning"),
                                      qt(*mismatch_ + " The hand-in is graded on the assignment's recording, so its "
                                                      "points may differ from this checklist."));
    const QString path = controller_.dialogs().save_file(controller_.dialog_parent(), QStringLiteral("Hand in"),
                                                         QStringLiteral("sorvane"),
                                                         {QStringLiteral("Sorvane projects (*.sorvane)")});
    if (path.isEmpty())
        return;
    if (controller_.perform({QStringLiteral("Error handing in"), QStringLiteral("Could not hand in: ")},
                            [&](Session& session) { return session.save_project(path.toStdString()); }))
        controller_.set_status(QStringLiteral("Handed in as ") + path);
}

void AssignmentPanel::update_from_session()
{
    const std::optional<AssignmentWork>& work = controller_.session().assignment();
    // The session may hold other work than this panel opened: with assignment "a1" open here and a
    // hand-in for "a2" in the session, the panel hides.
    if (!work || !assignment_ || work->hand_in.assignment_id != assignment_->id) {
        setVisible(false);
        return;
    }
    // Must come before measure, which returns early while the panel is not visible.
    setVisible(true);
    title_->setText(qt(assignment_->title));
    task_->setText(qt(assignment_->text));
    // An id that is still being typed is not overwritten by a session change.
    if (!student_->hasFocus())
        student_->setText(qt(work->hand_in.student_id));
    check_recording();
    // Passes on a preview in progress, so that a session change does not replace its results with
    // the session's.
    measure(controller_.previewed());
}

void AssignmentPanel::check_recording()
{
    const SessionState& s = controller_.state();
    // Cleared first, so a warning about an earlier recording does not outlive it.
    mismatch_.reset();
    if (assignment_ && !s.recording_path.empty()) {
        // The hash is kept per path, since this runs on every session change and hashing reads the
        // file. Clearing hashed_path_ forces a new reading.
        if (hashed_path_ != s.recording_path) {
            loaded_sha256_ = file_sha256(s.recording_path);
            hashed_path_ = s.recording_path;
        }
        mismatch_ = recording_mismatch(*assignment_, s.recording_path, loaded_sha256_, expected_sha256_);
    }
    recording_warning_->setText(mismatch_ ? qt("⚠ " + *mismatch_) : QString());
    recording_warning_->setVisible(mismatch_.has_value());
}

// Measures the previewed filter if there is one and a sample rate is known, otherwise the
// session's state, and redraws the checklist.
void AssignmentPanel::measure(const std::optional<AnalogFilter>& previewed)
{
    if (!assignment_ || !isVisible())
        return;
    const SessionState& s = controller_.state();
    const std::optional<AssignmentWork>& work = controller_.session().assignment();
    const std::vector<ResolvedCriterion> criteria =
        resolve_criteria(*assignment_, work ? work->hand_in.student_id : std::string());
    if (previewed && s.sample_rate) {
        const DesignUnderTest design{*previewed, s.design_freq_hz, *s.sample_rate};
        checklist_ = measure_checklist(criteria, design, nullptr);
        // A preview has no filtered audio of its own, so the sound results come from last_sound_,
        // which a preview never overwrites.
        carry_sound_results(checklist_, last_sound_);
    } else {
        checklist_ = session_checklist(criteria, s);
        // Filtered audio makes this checklist the new source of sound results. With a filter but
        // no filtered audio, the earlier ones are carried over; with neither, the checklist stays
        // as measured.
        if (s.filtered_audio)
            last_sound_ = checklist_;
        else if (s.current_filter)
            carry_sound_results(checklist_, last_sound_);
    }
    show_checklist();
}

void AssignmentPanel::show_checklist()
{
    // takeAt hands over the layout item, and deleting the item does not delete its widget, so both
    // are deleted here. The loop ends when takeAt(0) returns null.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList headers{QString(), QStringLiteral("Criterion"), QStringLiteral("Value"), QStringLiteral("Margin"),
                              QStringLiteral("Points")};
    for (int column = 0; column < headers.size(); ++column) {
        auto* header = new QLabel(headers[column], this);
        header->setFont(arial(8));
        rows_->addWidget(header, 0, column);
        header->show();
    }
    // Row 0 holds the headers.
    int row = 1;
    for (const CriterionResult& r : checklist_.results) {
        const ResolvedCriterion& c = r.criterion;
        // Pending is tested first, so a criterion not yet decided shows neither a tick nor a
        // cross.
        auto* mark = new QLabel(r.pending ? QStringLiteral("…") : r.passed ? QStringLiteral("✓") : QStringLiteral("✗"), this);
        mark->setObjectName(QStringLiteral("mark_") + qt(c.id));
        mark->setStyleSheet(r.pending ? QStringLiteral("color: gray") : r.passed ? QStringLiteral("color: darkgreen")
                                                                                 : QStringLiteral("color: #b00000"));
        std::string words = criterion_words(c);
        const std::string limit = limit_words(c);
        if (!limit.empty())
            words += " " + limit;
        auto* name = new QLabel(qt(words), this);
        name->setWordWrap(true);
        if (!c.description.empty())
            name->setToolTip(qt(c.description));
        // A criterion without a value shows a dash; a missing margin leaves its cell blank.
        auto* value = new QLabel(r.value ? qt(fixed2_words(c, *r.value)) : QStringLiteral("—"), this);
        value->setObjectName(QStringLiteral("value_") + qt(c.id));
        if (!r.note.empty())
            value->setToolTip(qt(r.note));
        auto* margin = new QLabel(r.margin ? qt(value_words(c, *r.margin)) : QString(), this);
        char points[64];
        // %g drops trailing zeros: 2.5 of 4.0 points reads "2.5 / 4". A %g number takes at most 13
        // characters, so 64 bytes are enough.
        std::snprintf(points, sizeof points, "%g / %g", r.points, c.points);
        auto* earned = new QLabel(QString::fromLatin1(points), this);
        for (QLabel* label : {mark, name, value, margin, earned})
            label->setFont(arial(9));
        rows_->addWidget(mark, row, 0);
        rows_->addWidget(name, row, 1);
        rows_->addWidget(value, row, 2, Qt::AlignRight);
        rows_->addWidget(margin, row, 3, Qt::AlignRight);
        rows_->addWidget(earned, row, 4, Qt::AlignRight);
        // Shown now rather than when the layout gets to them, so that the
        // rows are there in the very next drawing.
        for (QLabel* label : {mark, name, value, margin, earned})
            label->show();
        ++row;
    }
    // Spare width goes to the criterion words, the only cells in the rows that wrap.
    rows_->setColumnStretch(1, 1);
    char total[64];
    std::snprintf(total, sizeof total, "Total: %g / %g points", checklist_.total_points, checklist_.possible_points);
    total_->setText(QString::fromLatin1(total));
}

}  // namespace sorvane
