/*
 * Runs filter jobs one at a time on a worker thread and keeps at most one more waiting. request
 * stores the job under mutex_ and wakes run, which takes it out, filters with the lock released,
 * hands the result to the player and then to the callback. pending_, busy_ and quitting_ are read
 * and written only under that lock.
 */
#include "audio/live_filter.h"

#include "core/error.h"
#include "filter/filter_application.h"

#include <exception>
#include <utility>

namespace sorvane {

SampleBuffer refilter(const RefilterJob& job)
{
    return apply_filter(job.filter, *job.working_signal, job.sample_rate, job.design_freq_hz);
}

LiveFilter::LiveFilter(AudioOutput& player, ResultHandler on_result)
    : player_(player), on_result_(std::move(on_result)), worker_([this] { run(); })
{
}

LiveFilter::~LiveFilter()
{
    {
        const std::lock_guard lock(mutex_);
        quitting_ = true;
        pending_.reset();
    }
    wake_.notify_one();
    // A job already running is finished and reported before the join returns.
    worker_.join();
}

std::uint64_t LiveFilter::request(RefilterJob job)
{
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(mutex_);
        id = ++last_id_;
        // A waiting job is overwritten: requests 6 and 7 made while 5 runs leave only 7 waiting,
        // so 6 never gets a result.
        pending_ = std::move(job);
        pending_id_ = id;
    }
    wake_.notify_one();
    return id;
}

void LiveFilter::wait_idle()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !busy_ && !pending_; });
}

void LiveFilter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quitting_ || pending_; });
        if (quitting_)
            return;
        RefilterJob job = std::move(*pending_);
        const std::uint64_t id = pending_id_;
        pending_.reset();
        busy_ = true;
        lock.unlock();

        SampleBuffer result;
        std::string error;
        try {
            if (!job.working_signal)
                throw Error("No working signal to filter");
            result = refilter(job);
            player_.set_source(Source::filtered, result);
        } catch (const std::exception& e) {
            result.reset();
            error = e.what();
        }
        // Called on the worker thread while busy_ is still set, so a callback that called
        // wait_idle would never return.
        if (on_result_)
            on_result_(id, std::move(result), error);

        lock.lock();
        busy_ = false;
        if (!pending_)
            idle_.notify_all();
    }
}

}  // namespace sorvane
