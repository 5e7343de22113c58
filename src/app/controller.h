#pragma once

#include "app/background_work.h"
#include "app/dialogs.h"
#include "dsp/analog_filter.h"
#include "session/session.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QWidget;

namespace sorvane {

class Figure;
class Player;

// How one action reports a failure: the status text and the "Error" dialog's
// message, "{error_prefix}{message}{error_suffix}".
struct ActionTexts {
    QString error_status;               // empty: the status line is left alone
    QString error_prefix;               // "Could not load audio file: "
    QString error_suffix = {};          // the filter's tips
    bool status_names_error = false;    // the status is error_status followed by the message
    bool status_after_dialog = false;   // the status changes once the dialog is closed
};

// What is about to close or replace the work, for the question whether to
// save it first.
enum class LeavingWork { close_window, open_project, load_recording, generate_recording };

// The one owner of the document in the window. Every view takes the
// controller, reads the Session through it, connects itself to `changed`
// and asks the controller for every change; no view reaches another.
//
// A change runs in two halves. The first computes the Outcome: perform()
// runs it here, on the GUI thread, with the Session to change; the Session
// itself builds the next state before it installs it, so a later caller can
// prepare that state elsewhere and hand the Outcome to finish(). The second
// half, finish(), is always on the GUI thread: it tells every view what
// changed, then reports a warning or an error in the one way every action
// shares (a "Warning" dialog; the status text and the "Error" dialog).
class Controller final : public QObject {
    Q_OBJECT
public:
    // `dialog_parent` is the window the dialogs are shown over; it outlives
    // the controller's use of it.
    Controller(std::shared_ptr<Dialogs> dialogs, QWidget& dialog_parent, QObject* parent = nullptr);
    ~Controller() override;

    [[nodiscard]] const Session& session() const { return session_; }
    [[nodiscard]] const SessionState& state() const { return session_.state(); }
    [[nodiscard]] Dialogs& dialogs() { return *dialogs_; }
    [[nodiscard]] QWidget* dialog_parent() const { return &dialog_parent_; }
    [[nodiscard]] Player& player() { return *player_; }
    [[nodiscard]] const Player& player() const { return *player_; }

    // Runs one user action: `change` asks the Session for a change (or makes
    // an outcome of its own, for actions that change no state); a
    // sorvane::Error or a lack of memory thrown by it counts as its error.
    // Then finish(). Any other exception is a programming error and
    // propagates. True when the action succeeded.
    bool perform(const ActionTexts& texts, const std::function<Outcome(Session&)>& change);
    // The GUI-thread half of an action whose outcome is known: `changed` is
    // emitted when it changed anything (also for an error that kept part of
    // a change: a preset's texts), and a redraw that fails makes a
    // successful action fail with that message; then the warning or the
    // error is shown. True when the outcome is ok.
    bool finish(const ActionTexts& texts, Outcome outcome);
    // A missing precondition of an action: the "Warning" dialog, nothing changes.
    void warn(const std::string& message);

    // Long work. A change that can take seconds on a long recording (load,
    // noise, filtering) is made on a draft of the Session on a worker
    // thread while the window goes on (repaints, plays); when it is done the
    // draft is adopted whole on the GUI thread and finish() reports it, then
    // `on_success` runs (the success status). A newer change of the same
    // kind supersedes the running one; Cancel (work_indicator) drops it and
    // the document stays exactly as it was. `change` runs on the worker: it
    // may touch only the Session it is given. False when it was refused
    // because work of another kind runs (the status line says so).
    struct LongChange {
        BackgroundWork::Kind kind;
        QString doing;   // "Adding noise…": said to a control refused meanwhile
        ActionTexts texts;
        std::function<Outcome(Session&)> change;
        std::function<void()> on_success = {};
        // False for a change that a second one of its kind must not drop
        // (an undo, keeping a design): that one is refused instead.
        bool superseded = true;
    };
    bool perform_in_background(LongChange long_change);
    // A change that filters the whole recording (keeping or restoring a
    // design, an undo or a redo): in the background, as
    // perform_in_background, on a recording of long_recording_samples or
    // more; on a shorter one at once, where it takes less than a frame
    // (on_success runs before this returns). True when it started or, at
    // once, succeeded.
    bool perform_filtering(LongChange long_change);
    static constexpr std::size_t long_recording_samples = std::size_t{1} << 20;
    // Writes a file in the background (the filtered audio): `write` runs on
    // the worker, counts on the progress and reads only what it was given;
    // a sorvane::Error it throws is the action's error (texts), and
    // `on_success` runs on the GUI thread once the file is complete. A
    // cancelled write leaves the earlier file as it was. Refused while any
    // other work runs.
    bool write_in_background(const QString& doing, const ActionTexts& texts, std::function<void(Progress&)> write,
                             std::function<void()> on_success = {});
    // What a view computes for its next drawing on the worker, from the
    // draft a long change made (the spectra of new signals), so that the
    // GUI thread only hands ready data to the figures. Runs after the
    // change succeeded, before the draft is adopted; reads only `next` and
    // may throw Cancelled (progress.check()). It must not reach the view
    // itself: it keeps what it computed in storage it shares with the view.
    using Preparation = std::function<void(const Session& next, Progress& progress)>;
    void add_preparation(Preparation prepare);
    [[nodiscard]] BackgroundWork& work() { return *work_; }
    [[nodiscard]] const BackgroundWork& work() const { return *work_; }
    // While long work runs: says on the status line what runs and how to
    // stop it, and returns true. perform() refuses every change this way;
    // an action that changes nothing in the Session (a playback, writing a
    // file) uses act() instead.
    bool refuse_while_working();
    // perform() for an action that changes nothing in the Session, allowed
    // while long work runs.
    bool act(const ActionTexts& texts, const std::function<Outcome(Session&)>& action);
    // An edit of what the student typed or chose (the design texts, the
    // noise inputs, the playback choices): made at once, or, while long work
    // runs, as soon as it has ended, so that no keystroke is lost and the
    // work's draft stays the only change in between. `change` is kept.
    void edit(const ActionTexts& texts, std::function<Outcome(Session&)> change);

    // For the views' redraws while `changed` is being emitted: runs `draw`,
    // keeping the first expected failure (sorvane::Error, lack of memory)
    // for the action to report. Outside finish() a failure propagates.
    void redraw(const std::function<void()>& draw);

    // The status line. A note made while a change is shown (why the sound
    // stopped) is shown at once and stays after the status the action sets
    // when it ends; the next action drops it.
    void set_status(const QString& message);
    void add_status_note(const QString& note);
    [[nodiscard]] const QString& status() const { return status_; }

    // Undo and redo of the student's work, as actions with Ctrl+Z and
    // Ctrl+Shift+Z; added to the window they act anywhere but inside a text
    // box, which keeps those keys for its own typing. Enabled while there is
    // a step to take.
    [[nodiscard]] QAction* undo_action() const { return undo_action_; }
    [[nodiscard]] QAction* redo_action() const { return redo_action_; }
    void undo();
    void redo();

    // The texts in the design boxes as typed, applied or not
    // (SessionState::typed_design). The views that edit them write them
    // here; apply_design() applies them.
    [[nodiscard]] const FilterDesign& typed_design() const { return state().typed_design; }
    void set_typed_design(const FilterDesign& design);
    // True when the typed texts differ from the applied ones.
    [[nodiscard]] bool design_edited() const { return session_.design_edited(); }

    // Applies `design` as "🔄 Apply Custom Filter" does: the status on the
    // way and after, the "Error" dialog with the tips when it fails (the
    // typed texts stay). With a recording the filtering runs in the
    // background (perform_in_background): true when it started; without
    // one, true when applied.
    bool apply_design(const FilterDesign& design);
    // The typed texts with other coefficients (an H edited on the planes),
    // applied.
    bool apply_coefficients(const std::string& numerator_text, const std::string& denominator_text);
    // A preset's texts into the design and, with a recording, applied.
    bool load_preset(const std::string& key);

    // An H being edited (a pole dragged) that is not yet applied: the views
    // that follow it live draw it instead of the session's H until
    // end_preview() or the next change.
    void preview(const AnalogFilter& filter);
    void end_preview();
    [[nodiscard]] const std::optional<AnalogFilter>& previewed() const { return previewed_; }

    // The part of the recording the time plots show, seconds: the Time
    // Domain and Spectrogram tabs set it when zoomed or panned and follow it
    // when the other one is. Absent: the whole recording, as after every
    // new recording. An empty or non-finite range is ignored.
    void set_time_view(double from_s, double to_s);
    [[nodiscard]] const std::optional<std::pair<double, double>>& time_view() const { return time_view_; }
    // Before the window closes, a project is opened or another recording is
    // loaded: with unsaved work, asks whether to save it first
    // (Dialogs::ask_save_changes). True when the caller may go on: nothing
    // was unsaved, the answer was "Discard", or it was "Save" and the
    // project saver wrote the project. False for "Cancel" and for a save
    // that was cancelled or failed (the save said why); nothing has changed
    // then.
    [[nodiscard]] bool confirm_leaving_work(LeavingWork leaving);
    // How "Save" in that question saves the project: true when written.
    void set_project_saver(std::function<bool()> save);

    // The figures "📊 Save All Plots" writes, in the order they were added:
    // each tab adds its own with the base name of its file; `figure` gives
    // it drawn (a drawing postponed while hidden is made first).
    void add_exported_figure(std::string base_name, std::function<Figure*()> figure);
    struct ExportedFigure {
        std::string base_name;
        std::function<Figure*()> figure;
    };
    [[nodiscard]] const std::vector<ExportedFigure>& exported_figures() const { return exported_figures_; }

    // The status and "Error" dialog of a failed filter application, with its tips.
    [[nodiscard]] static const ActionTexts& apply_texts();
    // "Custom filter applied successfully!", with the note for an unstable H.
    [[nodiscard]] static QString applied_status(const SessionState& state);

signals:
    // After every change of the session: what it touched.
    void changed(const sorvane::Changes& changes);
    void status_changed(const QString& message);
    // During an edit on the planes: the H as edited.
    void previewing(const sorvane::AnalogFilter& filter);
    // The edit ended without that H being applied: the views show the
    // session's H again.
    void preview_ended();
    // The time plots' view moved (set_time_view).
    void time_view_changed(double from_s, double to_s);

private:
    void report_error(const ActionTexts& texts, const QString& message);
    bool run(const ActionTexts& texts, const std::function<Outcome(Session&)>& change);
    void work_ended();
    void step_history(bool forward);
    void update_history_actions();

    std::shared_ptr<Dialogs> dialogs_;
    QWidget& dialog_parent_;
    Session session_;
    std::unique_ptr<Player> player_;
    // After the session: its destructor cancels and joins the workers
    // before the session goes.
    std::unique_ptr<BackgroundWork> work_;
    QString doing_;
    struct PendingEdit {
        ActionTexts texts;
        std::function<Outcome(Session&)> change;
    };
    std::vector<PendingEdit> pending_edits_;
    std::vector<Preparation> preparations_;
    QString status_ = QStringLiteral("Ready - Load an audio file to begin");
    std::optional<AnalogFilter> previewed_;
    std::optional<std::pair<double, double>> time_view_;
    std::vector<ExportedFigure> exported_figures_;
    std::function<bool()> save_project_;
    QAction* undo_action_ = nullptr;
    QAction* redo_action_ = nullptr;
    // While finish() shows a change: the first failed redraw's message.
    bool finishing_ = false;
    QString status_note_;
    std::optional<std::string> redraw_failure_;
};

}  // namespace sorvane
