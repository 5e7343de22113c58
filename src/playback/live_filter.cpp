#include "playback/live_filter.h"

#include "base/error.h"
#include "base/huge_pages.h"
#include "dsp/filter_application.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace sorvane {

SampleBuffer refilter(const RefilterJob& job, Samples storage)
{
    return apply_filter_scaled(job.filter, *job.working_signal, job.sample_rate, job.design_freq_hz,
                               std::move(storage))
        .samples;
}

namespace {

// The length of the player's signals (its sources share one time line); 0
// when it has none.
std::size_t signal_length(const AudioOutput& player)
{
    for (const Source source : {Source::filtered, Source::working, Source::clean}) {
        if (const SampleBuffer samples = player.source(source))
            return samples->size();
    }
    return 0;
}

}  // namespace

LiveFilter::LiveFilter(AudioOutput& player, ResultHandler on_result)
    : player_(player),
      on_result_(std::move(on_result)),
      busy_(signal_length(player) > 0),
      worker_([this, length = signal_length(player)] { run(length); })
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
    worker_.join();
}

std::uint64_t LiveFilter::request(RefilterJob job)
{
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(mutex_);
        id = ++last_id_;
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

// The memory of a kept result that only this object still holds: a shared
// count of 1 cannot rise again, as nobody else has the pointer.
Samples LiveFilter::reusable_storage()
{
    if (spare_.capacity() > 0)
        return std::move(spare_);
    for (auto it = made_.begin(); it != made_.end(); ++it) {
        if (it->use_count() == 1) {
            Samples storage = take_samples(std::move(*it));
            made_.erase(it);
            return storage;
        }
    }
    return {};
}

// Memory for the next result, touched now rather than while a change waits
// to be heard: the first results find no kept result free yet, as the player
// still plays or fades from the ones before.
void LiveFilter::prepare_storage(std::size_t samples)
{
    if (samples == 0)
        return;
    const bool free_one = std::any_of(made_.begin(), made_.end(), [](const SampleBuffer& b) {
        return b.use_count() == 1;
    });
    if (free_one || spare_.capacity() >= samples)
        return;
    try {
        spare_ = large_vector<float>(samples);
    } catch (const std::bad_alloc&) {
        // The result then takes fresh memory when it is made, or fails.
    }
}

void LiveFilter::keep(const SampleBuffer& result)
{
    if (made_.size() == kept_results)
        made_.erase(made_.begin());
    made_.push_back(result);
}

void LiveFilter::run(std::size_t first_length)
{
    // Memory for the first result, made ready before any change asks for it.
    prepare_storage(first_length);
    std::unique_lock lock(mutex_);
    busy_ = false;
    if (!pending_)
        idle_.notify_all();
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
            result = refilter(job, reusable_storage());
            keep(result);
            player_.set_source(Source::filtered, result);
        } catch (const std::exception& e) {
            result.reset();
            error = e.what();
        }
        const std::size_t size = result ? result->size() : 0;
        if (on_result_)
            on_result_(id, std::move(result), error);

        lock.lock();
        if (size > 0 && !pending_ && !quitting_) {
            lock.unlock();
            prepare_storage(size);
            lock.lock();
        }
        busy_ = false;
        if (!pending_)
            idle_.notify_all();
    }
}

}  // namespace sorvane
