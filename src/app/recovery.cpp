/*
 * Copies unsaved work to a recovery file and offers copies left by earlier sessions. On the GUI
 * thread a change starts a short timer, whose end turns the session into a text and puts it in
 * pending_. The writer thread takes that text and writes it, or removes the file when the text is
 * empty. The mutex guards pending_ and busy_, which together tell whether the writer still has
 * work; the session is read only on the GUI thread.
 */
#include "app/recovery.h"

#include "app/controller.h"
#include "app/work_summary.h"
#include "base/error.h"

#include <QDateTime>

#include <chrono>

namespace sorvane {

namespace {

// The document is taken this long after the first change of a burst (a drag
// makes many): soon enough that the copy is at most a moment old, late
// enough that a burst is written once.
constexpr int capture_delay_ms = 500;

QString described(const RecoveredWork& work, std::filesystem::file_time_type written)
{
    // The file clock may count from another epoch than the system clock, so the time is converted
    // before its milliseconds go to QDateTime.
    const auto when = std::chrono::file_clock::to_sys(written);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const QString time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const Project& p = work.project;
    const QString what = work_summary(p.recording_path, p.noise.has_value(), p.applied_design, p.kept_designs.size());
    const QString project = work.project_path.empty()
                                ? QStringLiteral("not saved as a project")
                                : QStringLiteral("of the project %1").arg(QString::fromStdString(work.project_path.string()));
    // The three texts are filled in by one call, so a "%1" or "%2" inside a file path is not
    // replaced in turn.
    return QStringLiteral("Sorvane did not close normally. Unsaved work from %1 was kept (%2; %3).\n\n"
                          "Restore it? Discard deletes the kept copy.")
        .arg(time, what, project);
}

}  // namespace

Recovery::Recovery(Controller& controller, const std::filesystem::path& folder, QObject* parent)
    : QObject(parent), controller_(controller), store_(folder)
{
    delay_.setSingleShot(true);
    delay_.setInterval(capture_delay_ms);
    connect(&delay_, &QTimer::timeout, this, &Recovery::capture);
    connect(&controller_, &Controller::changed, this, [this] { schedule(); });
    // Catches what comes without a changed signal, such as a save: at most 1000 ms until noticed
    // plus the 500 ms delay.
    watch_.setInterval(1000);
    connect(&watch_, &QTimer::timeout, this, [this] {
        if (work_moved())
            schedule();
    });
    watch_.start();
    // Started last, when the store and the timers are set up.
    writer_ = std::jthread([this](std::stop_token stop) { run_writer(stop); });
}

Recovery::~Recovery()
{
    // The writer must have ended before the file is removed, or a write still under way could put
    // it back. The jthread's own destructor would join too late, after this body.
    writer_.request_stop();
    if (writer_.joinable())
        writer_.join();
    // A normal exit: nothing is left to recover.
    store_.remove();
}

void Recovery::schedule()
{
    // A running timer is not restarted. Otherwise a long drag, with a change every few
    // milliseconds, would put off the copy until it ended.
    if (!delay_.isActive())
        delay_.start();
}

bool Recovery::work_moved() const
{
    const Session& session = controller_.session();
    return session.revision() != taken_revision_ || session.has_unsaved_work() != taken_unsaved_;
}

void Recovery::capture()
{
    const Session& session = controller_.session();
    // Noted before the copy is tried, so a failure is not repeated by the watch timer every
    // second; the next change brings a new attempt.
    taken_revision_ = session.revision();
    taken_unsaved_ = session.has_unsaved_work();
    std::optional<std::string> next;
    if (taken_unsaved_) {
        try {
            next = recovery_document(controller_.session());
        } catch (const Error& e) {
            controller_.add_status_note(QStringLiteral("The work could not be kept for recovery: %1").arg(e.what()));
            return;
        }
    } else {
        next = std::string();   // saved: the copy goes
    }
    {
        std::lock_guard lock(mutex_);
        // Replaces a text the writer has not taken yet, as only the latest state is worth writing.
        pending_ = std::move(next);
    }
    wake_.notify_one();
}

void Recovery::flush()
{
    // Takes a copy only when one is due, and stops the timer so that the same state is not taken
    // twice.
    if (delay_.isActive() || work_moved()) {
        delay_.stop();
        capture();
    }
    std::unique_lock lock(mutex_);
    // Both conditions are needed: pending_ is emptied before the write begins, and busy_ covers
    // the write itself. The wait also ends when the write failed.
    done_.wait(lock, [this] { return !pending_ && !busy_; });
}

void Recovery::run_writer(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    while (true) {
        // On a stop request the wait returns whether something is pending, so a text already
        // handed over is still processed before the thread ends.
        if (!wake_.wait(lock, stop, [this] { return pending_.has_value(); }))
            return;
        const std::string document = std::move(*pending_);
        pending_.reset();
        busy_ = true;
        // The disk is used without the lock, so the GUI thread can hand over the next text
        // meanwhile. busy_ was set under the lock, so flush() cannot mistake this moment for idle.
        lock.unlock();
        std::optional<std::string> failure;
        try {
            if (document.empty())
                store_.remove();
            else
                store_.write(document);
        } catch (const Error& e) {
            failure = e.what();
        }
        if (failure) {
            // Told on the GUI thread; dropped when the window is already gone.
            QMetaObject::invokeMethod(
                this,
                [this, message = QString::fromStdString(*failure)] {
                    controller_.add_status_note(QStringLiteral("The work could not be kept for recovery: %1").arg(message));
                },
                Qt::QueuedConnection);
        }
        lock.lock();
        busy_ = false;
        done_.notify_all();
    }
}

bool Recovery::offer_restore()
{
    // An unreadable or declined copy is deleted and the next one is tried. The first copy accepted
    // ends the loop, whether or not restoring it succeeds.
    for (const OrphanedRecovery& orphan : store_.claim_orphans()) {
        RecoveredWork work;
        try {
            work = parse_recovery_document(store_.read_orphan(orphan));
        } catch (const Error& e) {
            controller_.dialogs().warning(controller_.dialog_parent(), QStringLiteral("Recovery"),
                                          QStringLiteral("Work kept from an earlier session could not be read (%1). "
                                                         "The damaged copy is deleted.")
                                              .arg(e.what()));
            store_.discard_orphan(orphan);
            continue;
        }
        if (!controller_.dialogs().restore_work(controller_.dialog_parent(), described(work, orphan.written))) {
            store_.discard_orphan(orphan);
            continue;
        }
        static const ActionTexts texts{QStringLiteral("Error restoring the work"),
                                       QStringLiteral("Could not restore the work: ")};
        const bool restored = controller_.perform(texts, [&work](Session& session) {
            // Opened without a project file; the project it belonged to is set afterwards, and
            // only on success.
            Outcome outcome = session.open_project(work.project);
            if (outcome.ok())
                session.mark_restored(work.project_path);
            return outcome;
        });
        if (!restored)
            return false;   // the copy stays, to be offered again
        store_.discard_orphan(orphan);
        controller_.set_status(QStringLiteral("Work restored from the recovery copy; save it to keep it"));
        // The restored work is unsaved, so it needs a copy in this window's own file.
        schedule();
        return true;
    }
    return false;
}

}  // namespace sorvane
