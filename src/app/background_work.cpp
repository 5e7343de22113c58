#include "app/background_work.h"

#include <QMetaObject>

#include <utility>

namespace sorvane {

BackgroundWork::BackgroundWork(QObject* parent) : QObject(parent) {}

BackgroundWork::~BackgroundWork()
{
    for (Job& job : jobs_)
        job.progress->cancel();
    wait();
}

bool BackgroundWork::start(Kind kind, Work work)
{
    if (running_ && *running_ != kind)
        return false;
    if (current_progress_)
        current_progress_->cancel();
    reap();

    const std::uint64_t id = ++next_id_;
    auto progress = std::make_shared<Progress>();
    const bool was_running = running_.has_value();
    running_ = kind;
    current_id_ = id;
    current_progress_ = progress;
    started_at_ = std::chrono::steady_clock::now();
    // The worker reaches this object only through a queued call, which Qt
    // drops when the object is destroyed; the destructor joins every
    // worker first, so the object outlives each of them.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    jobs_.push_back(Job{id, progress, ended, std::jthread([this, id, progress, ended, work = std::move(work)] {
                            struct Ended {
                                std::atomic<bool>& flag;
                                ~Ended() { flag.store(true); }
                            } at_end{*ended};
                            Commit commit;
                            std::exception_ptr failure;
                            try {
                                commit = work(*progress);
                            } catch (const Cancelled&) {
                                return;
                            } catch (...) {
                                failure = std::current_exception();
                            }
                            if (progress->cancelled())
                                return;
                            QMetaObject::invokeMethod(
                                this,
                                [this, id, commit = std::move(commit), failure]() mutable {
                                    deliver(id, std::move(commit), failure);
                                },
                                Qt::QueuedConnection);
                        })});
    if (!was_running)
        emit started();
    return true;
}

void BackgroundWork::deliver(std::uint64_t id, Commit commit, std::exception_ptr failure)
{
    reap();
    if (id != current_id_ || !running_ || current_progress_->cancelled())
        return;   // superseded or cancelled after it ended
    running_.reset();
    current_progress_.reset();
    // The job's thread has done its work; it is joined as soon as it ends.
    struct Finish {
        BackgroundWork* runner;
        ~Finish() { emit runner->finished(); }
    } finish{this};
    if (failure)
        std::rethrow_exception(failure);
    if (commit)
        commit();
}

Progress::Report BackgroundWork::report() const
{
    if (!current_progress_)
        return {};
    return current_progress_->report();
}

double BackgroundWork::elapsed_s() const
{
    if (!running_)
        return 0.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at_).count();
}

void BackgroundWork::cancel()
{
    if (!running_)
        return;
    current_progress_->cancel();
    current_progress_.reset();
    running_.reset();
    reap();
    emit cancelled();
    emit finished();
}

void BackgroundWork::wait()
{
    for (Job& job : jobs_) {
        if (job.thread.joinable())
            job.thread.join();
    }
    jobs_.clear();
}

void BackgroundWork::reap()
{
    // Threads whose work has ended are joined; one still in its last block
    // after a cancellation is left for a later call.
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (it->ended->load()) {
            it->thread.join();
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace sorvane
