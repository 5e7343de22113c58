/*
 * Runs changes on the session, either at once on the GUI thread or on a draft inside a
 * BackgroundWork job, and passes their outcomes through finish(), which tells the views first and
 * reports a failure afterwards. While a job runs, perform() refuses and edit() queues; the queued
 * edits run from work_ended() once the job is over. doing_ holds the text for a refusal,
 * previewed_ a filter that is shown but not applied, and finishing_ with redraw_failure_ collects
 * failed redraws while a signal is out. Undo, redo, presets and typed designs are built on these
 * paths.
 */
#include "app/controller.h"

#include "app/panels/applied_filter.h"
#include "app/player.h"
#include "app/work_summary.h"
#include "base/error.h"
#include "base/text_format.h"
#include "dsp/figure_text.h"
#include "dsp/presets.h"
#include "dsp/prewarp_check.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <exception>
#include <future>
#include <new>
#include <utility>
#include <vector>

namespace sorvane {

namespace {

// Shown in place of what() for a std::bad_alloc, whose own text would give the user nothing to act
// on.
constexpr const char* kOutOfMemory =
    "not enough memory for this recording; close other programs or use a shorter recording";

// Numerator "[1]" and denominator "[1, 1]" give "[1] / [1, 1]". Both texts go into one arg() call,
// so a "%2" inside the numerator is not taken for a placeholder.
QString design_text(const FilterDesign& d)
{
    return QStringLiteral("%1 / %2").arg(QString::fromStdString(d.numerator_text),
                                         QString::fromStdString(d.denominator_text));
}

}  // namespace

Controller::Controller(std::shared_ptr<Dialogs> dialogs, QWidget& dialog_parent, QObject* parent)
    : QObject(parent), dialogs_(std::move(dialogs)), dialog_parent_(dialog_parent)
{
    player_ = std::make_unique<Player>(*this);
    work_ = std::make_unique<BackgroundWork>();
    // The commit of a cancelled job never runs, so a preview waiting for it has to be ended here.
    // cancelled() is emitted before finished(), so this status is set before work_ended() runs the
    // waiting edits.
    connect(work_.get(), &BackgroundWork::cancelled, this, [this] {
        if (previewed_)
            end_preview();
        set_status(QStringLiteral("Cancelled: nothing was changed"));
    });
    connect(work_.get(), &BackgroundWork::finished, this, &Controller::work_ended);

    undo_action_ = new QAction(QStringLiteral("↶ Undo"), this);
    undo_action_->setObjectName(QStringLiteral("undo_action"));
    undo_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undo_action_->setToolTip(QStringLiteral("Undo the last change of your work (Ctrl+Z)"));
    redo_action_ = new QAction(QStringLiteral("↷ Redo"), this);
    redo_action_->setObjectName(QStringLiteral("redo_action"));
    redo_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    redo_action_->setToolTip(QStringLiteral("Redo the change undone last (Ctrl+Shift+Z)"));
    for (QAction* action : {undo_action_, redo_action_})
        action->setShortcutContext(Qt::WindowShortcut);
    connect(undo_action_, &QAction::triggered, this, &Controller::undo);
    connect(redo_action_, &QAction::triggered, this, &Controller::redo);
    connect(this, &Controller::changed, this, &Controller::update_history_actions);
    // No changed() has been emitted yet, so the first enabled states are set here. The call also
    // replaces the tool tips given above with ones that follow the history.
    update_history_actions();
}

// The workers end first (no commit runs after this), then the player goes
// before the session and the dialogs it uses.
Controller::~Controller()
{
    work_.reset();
    player_.reset();
}

// Refuses while a job runs: a change made to the session now would be missing from the draft that
// the job hands back. False means refused, failed or ended with a warning.
bool Controller::perform(const ActionTexts& texts, const std::function<Outcome(Session&)>& change)
{
    if (refuse_while_working())
        return false;
    return run(texts, change);
}

// Skips the busy check, so the action may run while a job works on its draft; warn() relies on
// that to report something without changing the session.
bool Controller::act(const ActionTexts& texts, const std::function<Outcome(Session&)>& action)
{
    return run(texts, action);
}

// Error and std::bad_alloc become failed outcomes and end in a dialog; other exceptions pass on to
// the caller.
bool Controller::run(const ActionTexts& texts, const std::function<Outcome(Session&)>& change)
{
    // A note belongs to one action. Left over from an earlier one, it would be appended by
    // set_status() to the statuses of this one.
    status_note_.clear();
    Outcome outcome;
    try {
        outcome = change(session_);
    } catch (const Error& e) {
        outcome = Outcome::fail(e.what());
    } catch (const std::bad_alloc&) {
        outcome = Outcome::fail(kOutOfMemory);
    }
    return finish(texts, std::move(outcome));
}

// Returns true when the caller has to give up. The status is built from the running job's own
// text, as in "Applying the filter… — wait for it to finish or press Cancel".
bool Controller::refuse_while_working()
{
    if (!work_->busy())
        return false;
    set_status(doing_ + QStringLiteral(" — wait for it to finish or press Cancel"));
    return true;
}

// Unlike perform(), this does not lose a change that comes during a job: it is kept and run by
// work_ended(), on the session as the job left it. A failure of a kept edit is therefore reported
// only then.
void Controller::edit(const ActionTexts& texts, std::function<Outcome(Session&)> change)
{
    if (work_->busy()) {
        pending_edits_.push_back({texts, std::move(change)});
        return;
    }
    run(texts, change);
}

// The draft is made here, from the session as it is now; nothing else
// changes the session until the job ends (perform refuses, edits wait), so
// adopting it gives exactly the change made in place.
bool Controller::perform_in_background(LongChange long_change)
{
    // A running job gives way only to one of its own kind whose superseded flag is set;
    // step_history() clears the flag, so a second undo is refused while one runs. As work_ is busy
    // here, refuse_while_working() returns true and the result is false.
    if (work_->busy() && (work_->running() != long_change.kind || !long_change.superseded))
        return !refuse_while_working();
    auto draft = std::make_shared<Session>(session_.draft());
    // The job runs after this method has returned, so it captures copies. With its own list of
    // preparations, a later add_preparation() cannot change the vector while the worker walks
    // through it.
    auto job = [this, draft, long_change, preparations = preparations_](Progress& progress) -> BackgroundWork::Commit {
        draft->set_progress(&progress);
        Outcome outcome;
        try {
            outcome = long_change.change(*draft);
            // The views prepare side by side (each reads only the draft and
            // keeps what it made in its own storage). A view that could not
            // prepare (no memory for it) draws from scratch on the GUI
            // thread instead; a Cancel reaches every one of them.
            if (outcome.ok() && outcome.changes.any()) {
                // The indicator says so: the change itself is done ("Filtering
                // … 100 %"), its figures are not.
                const SessionState& next = draft->state();
                // The length is the size over the rate: 441000 at 44100 hands 10 to clock_time().
                // Both are converted first, so a fraction is not cut off, and a missing or zero
                // rate takes the plain text instead of a division.
                if (next.working_signal && next.sample_rate)
                    progress.set_stage("Preparing the plots of " +
                                       clock_time(static_cast<double>(next.working_signal->size()) /
                                                  static_cast<double>(*next.sample_rate)) +
                                       " of audio");
                else
                    progress.set_stage("Preparing the plots");
                progress.start(preparations.size());
                std::vector<std::future<void>> preparing;
                // The threads hold references to the list entry, the draft and the progress. That
                // works because each future is waited for below, and a future from std::async also
                // blocks in its destructor if this block is left early.
                for (const Preparation& prepare : preparations)
                    preparing.push_back(std::async(std::launch::async, [&prepare, &draft, &progress] {
                        try {
                            prepare(*draft, progress);
                        } catch (const std::bad_alloc&) {
                        }
                        // Reached after a std::bad_alloc too, so a view that falls back to drawing
                        // from scratch still counts as one finished step.
                        progress.advance(1);
                    }));
                // Waiting goes on after a failure, so that no thread still reads the draft when it
                // is handed over or dropped. Of several failures the first in list order is kept.
                std::exception_ptr failure;
                for (std::future<void>& p : preparing)
                    try {
                        p.get();
                    } catch (...) {
                        if (!failure)
                            failure = std::current_exception();
                    }
                if (failure)
                    std::rethrow_exception(failure);
            }
        } catch (const Error& e) {
            outcome = Outcome::fail(e.what());
        } catch (const std::bad_alloc&) {
            outcome = Outcome::fail(kOutOfMemory);
        }
        // The Progress belongs to the job while the draft becomes the session, so the pointer is
        // cleared before the hand-over. An exception that leaves the job skips this, but then no
        // draft is adopted either.
        draft->set_progress(nullptr);
        return [this, draft, outcome = std::move(outcome), texts = long_change.texts,
                on_success = long_change.on_success]() mutable {
            status_note_.clear();
            // Adopted before finish(), because receivers of changed() read the session and must
            // find the new state there. The draft is adopted for a failed outcome as well, just as
            // a change made in place keeps what it did before failing.
            session_.adopt(std::move(*draft));
            const bool ok = finish(texts, std::move(outcome));
            // Runs after the views were told, so a status set by on_success is not followed by one
            // from finish(). A warning does not count as success.
            if (ok && on_success)
                on_success();
            // A failed application of a dragged H: the views show the applied one again.
            if (!ok && previewed_)
                end_preview();
        };
    };
    if (!work_->start(long_change.kind, std::move(job)))
        return !refuse_while_working();
    // Set only after start() has accepted the job, so a refused request leaves the text of the
    // running one in place.
    doing_ = long_change.doing;
    return true;
}

// Without a signal, or with one below long_recording_samples, the change is made at once and true
// means done. From that size on it goes to a job and true only means started, so callers put what
// depends on the result into on_success.
bool Controller::perform_filtering(LongChange long_change)
{
    const SampleBuffer& signal = state().working_signal;
    if (signal && signal->size() >= long_recording_samples)
        return perform_in_background(std::move(long_change));
    if (!perform(long_change.texts, long_change.change))
        return false;
    if (long_change.on_success)
        long_change.on_success();
    return true;
}

// Runs a write that needs no draft: the session is neither copied nor adopted. Success goes
// straight to on_success, and only a failure passes through finish().
bool Controller::write_in_background(const QString& doing, const ActionTexts& texts,
                                     std::function<void(Progress&)> write, std::function<void()> on_success)
{
    if (refuse_while_working())
        return false;
    auto job = [this, write = std::move(write), texts, on_success = std::move(on_success)](
                   Progress& progress) -> BackgroundWork::Commit {
        // The failure travels to the GUI thread as text, since the dialog that shows it may not be
        // opened from the worker.
        std::optional<std::string> failure;
        try {
            write(progress);
        } catch (const Error& e) {
            failure = e.what();
        } catch (const std::bad_alloc&) {
            failure = kOutOfMemory;
        }
        return [this, failure, texts, on_success] {
            if (failure)
                finish(texts, Outcome::fail(*failure));
            else if (on_success)
                on_success();
        };
    };
    // The check above has made sure that no job runs, so start() has no reason to refuse and its
    // result is not read.
    work_->start(BackgroundWork::Kind::save, std::move(job));
    doing_ = doing;
    return true;
}

// Jobs copy the list when they are made, so a preparation added during a job takes part from the
// next one on. It is called on a thread of its own, beside the others.
void Controller::add_preparation(Preparation prepare)
{
    preparations_.push_back(std::move(prepare));
}

// Edits made while the work ran, in the order they were made.
void Controller::work_ended()
{
    // The list is emptied first, so whatever an edit sets off can queue new entries without
    // disturbing this loop. finished() follows the commit, so the edits act on the adopted
    // session. A superseded job emits no finished(), and the edits then wait for its successor.
    std::vector<PendingEdit> edits = std::exchange(pending_edits_, {});
    for (const PendingEdit& pending : edits)
        run(pending.texts, pending.change);
}

// Emits changed() for whatever was changed, even by a failed outcome, so that the views match the
// session before a dialog opens. Returns true only for an outcome that is still ok after the
// redraws.
bool Controller::finish(const ActionTexts& texts, Outcome outcome)
{
    if (outcome.changes.any()) {
        // An applied filter or a new recording makes the preview obsolete. It is dropped without
        // preview_ended(), because changed() goes to the views next.
        if (outcome.changes.filter || outcome.changes.recording)
            previewed_.reset();
        // A new recording is shown whole.
        if (outcome.changes.recording)
            time_view_.reset();
        // While this is set, redraw() records expected failures instead of throwing, so one failed
        // view does not keep changed() from the receivers after it. It is cleared on an exception
        // too; otherwise later redraws outside a signal would lose their failures.
        finishing_ = true;
        redraw_failure_.reset();
        try {
            emit changed(outcome.changes);
        } catch (...) {
            finishing_ = false;
            throw;
        }
        finishing_ = false;
        // The change itself stands and only its drawing failed, so the changes are saved and put
        // back into the new outcome. An outcome that had already failed keeps its own message.
        if (redraw_failure_ && outcome.ok()) {
            const Changes changes = outcome.changes;
            outcome = Outcome::fail(*redraw_failure_);
            outcome.changes = changes;
        }
        redraw_failure_.reset();
    }

    switch (outcome.kind) {
    case Outcome::Kind::ok:
        return true;
    case Outcome::Kind::warning:
        dialogs_->warning(&dialog_parent_, QStringLiteral("Warning"), QString::fromStdString(outcome.message));
        return false;
    case Outcome::Kind::error:
        report_error(texts, QString::fromStdString(outcome.message));
        return false;
    }
    return false;
}

void Controller::set_time_view(double from_s, double to_s)
{
    // The negated comparison also refuses NaN: with 2 and NaN, to_s > from_s is false. Empty and
    // reversed ranges are ignored the same way, infinite ones by the other two tests.
    if (!(to_s > from_s) || !std::isfinite(from_s) || !std::isfinite(to_s))
        return;
    // A view set back by a plot that follows is no new view: each plot
    // hears of a zoom once.
    constexpr double same_s = 1e-9;
    if (time_view_ && std::abs(time_view_->first - from_s) < same_s && std::abs(time_view_->second - to_s) < same_s)
        return;
    // Stored before the signal goes out, so a plot that calls back from it with the same range is
    // stopped by the check above instead of starting a loop.
    time_view_ = std::pair{from_s, to_s};
    emit time_view_changed(from_s, to_s);
}

// Empty texts are enough, because finish() shows a warning by its message alone.
void Controller::warn(const std::string& message)
{
    act({}, [&](Session&) { return Outcome::warn(message); });
}

// An empty error_status leaves the status line untouched; otherwise status_names_error decides
// whether the message is added to it. status_after_dialog moves the status behind the dialog call,
// so that it appears only once that call has returned.
void Controller::report_error(const ActionTexts& texts, const QString& message)
{
    const auto set_error_status = [&] {
        if (!texts.error_status.isEmpty())
            set_status(texts.status_names_error ? texts.error_status + message : texts.error_status);
    };
    if (!texts.status_after_dialog)
        set_error_status();
    dialogs_->error(&dialog_parent_, QStringLiteral("Error"), texts.error_prefix + message + texts.error_suffix);
    if (texts.status_after_dialog)
        set_error_status();
}

// Outside finish() and end_preview() a failure goes to the caller. During their signals Error and
// std::bad_alloc are held back and the first one is reported once the signal is through; other
// exceptions still pass.
void Controller::redraw(const std::function<void()>& draw)
{
    if (!finishing_) {
        draw();
        return;
    }
    try {
        draw();
    } catch (const Error& e) {
        if (!redraw_failure_)
            redraw_failure_ = e.what();
    } catch (const std::bad_alloc&) {
        if (!redraw_failure_)
            redraw_failure_ = kOutOfMemory;
    }
}

void Controller::set_status(const QString& message)
{
    status_ = message;
    // A note "B" and a later message "A" give "A — B". The note's own text is not doubled, and
    // statuses set while changed() or preview_ended() is out stay plain.
    if (!status_note_.isEmpty() && !finishing_ && message != status_note_)
        status_ += QStringLiteral(" — ") + status_note_;
    emit status_changed(status_);
}

// The note is shown at once and also kept, so that the action's closing status does not wipe it
// out. run() and the commit of perform_in_background() clear it.
void Controller::add_status_note(const QString& note)
{
    status_note_ = note;
    status_ = note;
    emit status_changed(status_);
}

void Controller::undo()
{
    step_history(false);
}

void Controller::redo()
{
    step_history(true);
}

// The status names the step: for a change of H the two transfer functions,
// for the other steps what was undone or redone ("Undid remove design 'H2'").
void Controller::step_history(bool forward)
{
    static const ActionTexts texts{QStringLiteral("Could not restore that step"),
                                   QStringLiteral("Could not restore that step: ")};
    if (forward ? !session_.can_redo() : !session_.can_undo()) {
        set_status(forward ? QStringLiteral("Nothing to redo.") : QStringLiteral("Nothing to undo."));
        return;
    }
    const std::string description = forward ? session_.redo_description() : session_.undo_description();
    // "Undo " and "Redo " are both five characters long, so "Undo keep design 'notch 2'" leaves
    // "keep design 'notch 2'". The min() keeps substr() from throwing on a shorter text.
    const std::string step = description.substr(std::min<std::size_t>(description.size(), 5));   // after "Undo "
    // Copied before the step, because state() already shows the new values when the lambda below
    // runs, which may be much later from a job's commit.
    const std::optional<AnalogFilter> filter_before = state().current_filter;
    const FilterDesign before = state().applied_design;
    const auto said = [this, forward, step, filter_before, before] {
        const FilterDesign& after = state().applied_design;
        // A step that leaves no current filter has no new H(s) to name, so it takes the other
        // branch and is told by its description.
        if (state().current_filter && filter_before != state().current_filter)
            set_status(forward ? QStringLiteral("Redid H(s) = %1 (was %2)").arg(design_text(after), design_text(before))
                               : QStringLiteral("Undid H(s) = %1; back to %2").arg(design_text(before), design_text(after)));
        else
            set_status((forward ? QStringLiteral("Redid ") : QStringLiteral("Undid ")) + QString::fromStdString(step));
    };
    // "Undoing keep design 'notch 2'…" while it filters a long recording.
    const QString doing = (forward ? QStringLiteral("Redoing ") : QStringLiteral("Undoing "))
                          + QString::fromStdString(step) + QStringLiteral("…");
    perform_filtering({BackgroundWork::Kind::history, doing, texts,
                       [forward](Session& session) { return forward ? session.redo() : session.undo(); }, said,
                       false});
    // Covers a step made at once that reports no changes. After a step given to a job this still
    // sees the old history, and the changed() from the commit does the refresh.
    update_history_actions();
}

void Controller::update_history_actions()
{
    undo_action_->setEnabled(session_.can_undo());
    redo_action_->setEnabled(session_.can_redo());
    // An empty description falls back to the idle text, giving "Nothing to undo (Ctrl+Z)".
    const auto tip = [](const std::string& description, const QString& idle, const QString& key) {
        return (description.empty() ? idle : QString::fromStdString(description)) + QStringLiteral(" (") + key +
               QLatin1Char(')');
    };
    undo_action_->setToolTip(tip(session_.undo_description(), QStringLiteral("Nothing to undo"), QStringLiteral("Ctrl+Z")));
    redo_action_->setToolTip(
        tip(session_.redo_description(), QStringLiteral("Nothing to redo"), QStringLiteral("Ctrl+Shift+Z")));
}

void Controller::set_typed_design(const FilterDesign& design)
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not keep the typed texts: ")};
    if (design == state().typed_design)
        return;
    // The design is captured by value, because edit() may keep the change until a job ends, when
    // the caller's reference may be gone.
    edit(texts, [design](Session& session) { return session.edit_design(design); });
}

const ActionTexts& Controller::apply_texts()
{
    static const ActionTexts texts{QStringLiteral("Error applying filter"), QStringLiteral("Filter application failed: "),
                                   QStringLiteral("\n"
                                                  "\n"
                                                  "Tips:\n"
                                                  "• Check coefficient format: [1, 2, 3]\n"
                                                  "• Ensure denominator is not all zeros\n"
                                                  "• Try simpler coefficients first\n"
                                                  "• Example working filter: num=[1], den=[1, 1]")};
    return texts;
}

QString Controller::applied_status(const SessionState& state)
{
    QString status = QStringLiteral("Custom filter applied successfully!");
    // The suffix is passed with its size, so it needs no terminating null.
    if (filtered_by_unstable_filter(state))
        status += QString::fromUtf8(unstable_status_suffix.data(), static_cast<qsizetype>(unstable_status_suffix.size()));
    // The pre-warp trap, said where it happens.
    if (state.current_filter && state.sample_rate)
        if (const auto note = missed_feature_note(*state.current_filter, *state.sample_rate, state.design_freq_hz))
            status += QStringLiteral(" — ") + QString::fromStdString(*note);
    return status;
}

// The new H(s) and its result are committed together, and only when the
// whole computation succeeded: after any failure the Bode plot, the analysis
// text and the saved audio still describe one and the same filter.
bool Controller::apply_design(const FilterDesign& design)
{
    if (!session_.has_recording()) {
        // Without a recording the session only warns: no status, no change.
        set_typed_design(design);
        // Capturing by reference is enough here, since perform() runs the change before it
        // returns; the job below takes a copy.
        return perform(apply_texts(), [&design](Session& session) { return session.apply_filter(design); });
    }
    // The texts go into the draft with the filter, so that a cancelled or
    // superseded application leaves the typed texts as they were too.
    const bool started = perform_in_background(
        {BackgroundWork::Kind::filter, QStringLiteral("Applying the filter…"), apply_texts(),
         [design](Session& session) {
             Outcome typed = session.edit_design(design);
             Outcome applied = session.apply_filter(design);
             // Only the filter's outcome is returned, so the changes of the text edit are merged
             // into it; finish() would not announce them otherwise.
             applied.changes |= typed.changes;
             return applied;
         },
         [this] { set_status(applied_status(state())); }});
    // The commit reaches this thread through a queued call, so it cannot run before this line, and
    // its closing status replaces this one.
    if (started)
        set_status(QStringLiteral("Applying custom filter..."));
    return started;
}

bool Controller::apply_coefficients(const std::string& numerator_text, const std::string& denominator_text)
{
    // Starts from the typed design, so that whatever else it holds is kept and only the two texts
    // are replaced.
    FilterDesign design = state().typed_design;
    design.numerator_text = numerator_text;
    design.denominator_text = denominator_text;
    const bool applied = apply_design(design);
    // Nothing was started, so no commit will settle the preview. Once a job has started, its
    // commit or the cancelled() handler does that.
    if (!applied && previewed_)
        end_preview();
    return applied;
}

// A preset's failed application is the filter's failure, reported as such;
// only an unknown key is the preset's own.
bool Controller::load_preset(const std::string& key)
{
    static const ActionTexts unknown_texts{QStringLiteral("Error loading preset: "),
                                           QStringLiteral("Could not load preset: "), QString(), true};
    const Preset* preset = find_preset(key);
    // Where the preset acts, and why it is not heard there.
    const QString note = preset ? QString::fromStdString(preset_note(*preset)) : QString();
    const QString where = note.isEmpty() ? QString() : QStringLiteral(" — ") + note;
    // Only a known preset with a recording to filter goes to a job. An unknown key, or a preset
    // without a recording, is handled at once by perform() below.
    if (preset && session_.has_recording()) {
        const bool started = perform_in_background(
            {BackgroundWork::Kind::filter, QStringLiteral("Applying the filter…"), apply_texts(),
             [key](Session& session) { return session.load_preset(key); },
             [this, where] { set_status(applied_status(state()) + where); }});
        if (started) {
            set_status(QString::fromUtf8(preset->status_text.data(), static_cast<qsizetype>(preset->status_text.size())));
            set_status(QStringLiteral("Applying custom filter..."));
        }
        return started;
    }
    const bool loaded = perform(preset ? apply_texts() : unknown_texts, [&](Session& session) {
        // Set inside the change, so the preset's status does not appear when perform() refuses,
        // and it comes after run() has cleared an old note.
        if (preset)
            set_status(QString::fromUtf8(preset->status_text.data(),
                                         static_cast<qsizetype>(preset->status_text.size())));
        return session.load_preset(key);
    });
    if (loaded)
        set_status(QStringLiteral("Preset loaded. Load audio file to hear the effect.") + where);
    return loaded;
}

// The session keeps its applied filter. previewed_ records that the views were given another one,
// so that a cancel or a failed application knows to bring the applied one back.
void Controller::preview(const AnalogFilter& filter)
{
    previewed_ = filter;
    emit previewing(filter);
}

// The views draw the session's H again, with the same policy as after a
// change: an expected failure of a redraw is reported, not thrown.
void Controller::end_preview()
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not draw the applied filter: ")};
    previewed_.reset();
    finishing_ = true;
    redraw_failure_.reset();
    try {
        emit preview_ended();
    } catch (...) {
        finishing_ = false;
        throw;
    }
    finishing_ = false;
    // The failure is taken out of the member before the dialog opens, so none is left behind for a
    // later signal. The empty status text leaves the status line as it is.
    if (const std::optional<std::string> failure = std::exchange(redraw_failure_, std::nullopt))
        report_error(texts, QString::fromStdString(*failure));
}

void Controller::add_exported_figure(std::string base_name, std::function<Figure*()> figure)
{
    exported_figures_.push_back({std::move(base_name), std::move(figure)});
}

// True means that the caller may go on: nothing was unsaved, the user chose Discard, or the saver
// returned true. On false the work has to stay.
bool Controller::confirm_leaving_work(LeavingWork leaving)
{
    if (!session_.has_unsaved_work())
        return true;
    const SessionState& s = state();
    QString doing;
    QString discard;
    switch (leaving) {
    case LeavingWork::close_window:
        doing = QStringLiteral("closing");
        discard = QStringLiteral("Discard closes Sorvane and loses these changes.");
        break;
    case LeavingWork::open_project:
        doing = QStringLiteral("opening another project");
        discard = QStringLiteral("Discard opens the other project and loses these changes.");
        break;
    case LeavingWork::load_recording:
        doing = QStringLiteral("loading another recording");
        discard = QStringLiteral("Discard loads the other recording without saving: the noise and the filtered "
                                 "result are dropped, H(s) and the kept designs stay.");
        break;
    case LeavingWork::generate_recording:
        doing = QStringLiteral("generating a test signal");
        discard = QStringLiteral("Discard makes the test signal the recording without saving: the noise and the "
                                 "filtered result are dropped, H(s) and the kept designs stay.");
        break;
    }
    // An empty path means that no project holds the work yet, which changes both the question and
    // the details. An existing project is named by its file name, without its folder.
    const std::filesystem::path& project = session_.project_path();
    const QString question =
        project.empty()
            ? QStringLiteral("Save your work as a project before %1?").arg(doing)
            : QStringLiteral("Save the changes to the project %1 before %2?")
                  .arg(QString::fromStdString(project.filename().string()), doing);
    // A generated recording is named by its kind ("the recording sine test signal").
    const std::filesystem::path recording =
        s.generated_recording ? std::filesystem::path(std::string(test_signal_name(s.generated_recording->kind)) +
                                                      " test signal")
                              : s.recording_path;
    // applied_design counts only together with a current filter; without one the summary is given
    // no design, whatever the field holds.
    QString unsaved = work_summary(recording, s.has_noise,
                                   s.current_filter ? std::optional(s.applied_design) : std::nullopt,
                                   session_.kept_designs().size());
    // The summary is given just the applied design, so typed coefficients are added here;
    // otherwise the question would not mention them.
    if (session_.design_edited())
        unsaved += QStringLiteral(", coefficients typed but not applied");
    // Work no project holds is all unsaved; a project's work is told as it
    // is now, its changes among it.
    const QString details = (project.empty() ? QStringLiteral("Not saved yet: %1.\n\n%2 Cancel goes back to the work.")
                                             : QStringLiteral("The work now holds %1.\n\n%2 Cancel goes back to the work."))
                                .arg(unsaved, discard);

    switch (dialogs_->ask_save_changes(&dialog_parent_, question, details)) {
    case SaveChoice::save:
        // A saver that is not set or returns false stops the leaving, just as Cancel does.
        return save_project_ && save_project_();
    case SaveChoice::discard:
        return true;
    case SaveChoice::cancel:
        break;
    }
    return false;
}

void Controller::set_project_saver(std::function<bool()> save)
{
    save_project_ = std::move(save);
}

}  // namespace sorvane
