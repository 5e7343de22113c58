#pragma once

#include "base/progress.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <thread>

namespace sorvane {

// Runs the window's long work (a change of the Session built on a draft,
// writing a file) on a thread of its own, so that the window repaints,
// scrolls and plays meanwhile, and hands the result back on the GUI thread.
//
// A job is two halves: `work` runs on the worker thread with a Progress to
// report to and returns the second half, which runs on the GUI thread (it
// adopts the draft and tells the views, or says that the file was saved).
// A cancelled job never runs its second half: whatever it built is dropped
// and the document stays exactly as it was. An exception other than
// Cancelled thrown by `work` is carried to the GUI thread and thrown there.
//
// One job runs at a time. A new job of the same kind supersedes the
// running one (another apply while one is filtering): the running one is
// cancelled and only the newest is committed. A job of another kind is
// refused while one runs, and the caller says so; nothing queues.
class BackgroundWork final : public QObject {
    Q_OBJECT
public:
    enum class Kind { load, noise, filter, designs, history, project, save, report, measure };
    using Commit = std::function<void()>;
    using Work = std::function<Commit(Progress&)>;

    explicit BackgroundWork(QObject* parent = nullptr);
    // Cancels the running job and waits for every worker thread to end:
    // no thread outlives the runner, no second half runs after it.
    ~BackgroundWork() override;

    // Starts `work`; false (nothing started) when a job of another kind is
    // running.
    bool start(Kind kind, Work work);

    [[nodiscard]] bool busy() const { return running_.has_value(); }
    [[nodiscard]] std::optional<Kind> running() const { return running_; }
    // What the running job does and how far it is; empty when none runs.
    [[nodiscard]] Progress::Report report() const;
    // How long the running job has run, in seconds; 0 when none runs.
    [[nodiscard]] double elapsed_s() const;

    // Cancels the running job: it returns at once, the job's result is
    // dropped, and finished() is emitted. Nothing happens when none runs.
    void cancel();
    // Waits until every worker thread has ended (the cancelled ones too).
    void wait();

signals:
    void started();
    // The job ended: committed, failed, cancelled or superseded without a
    // successor.
    void finished();
    // cancel() dropped a running job (emitted before finished()).
    void cancelled();

private:
    struct Job {
        std::uint64_t id = 0;
        std::shared_ptr<Progress> progress;
        std::shared_ptr<std::atomic<bool>> ended;   // set by the thread as it ends
        std::jthread thread;
    };
    void deliver(std::uint64_t id, Commit commit, std::exception_ptr failure);
    void reap();

    std::optional<Kind> running_;
    std::uint64_t next_id_ = 0;
    std::uint64_t current_id_ = 0;
    std::shared_ptr<Progress> current_progress_;
    std::chrono::steady_clock::time_point started_at_{};
    std::list<Job> jobs_;   // the running one last; cancelled ones until they end
};

}  // namespace sorvane
