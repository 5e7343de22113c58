/*
 * Keeps the counters of a running computation, tells the listener on the computing thread and
 * throws Cancelled when a stop was asked for. The counters are relaxed atomics, while the stage
 * text needs the mutex.
 */
#include "base/progress.h"

#include <algorithm>

namespace sorvane {

void Progress::set_stage(std::string text)
{
    {
        const std::lock_guard lock(stage_mutex_);
        stage_ = std::move(text);
    }
    check();
}

// The check comes after the listener, so that a listener may cancel at
// the very report it is told of.
void Progress::start(std::uint64_t total_units)
{
    done_.store(0, std::memory_order_relaxed);
    total_.store(total_units, std::memory_order_relaxed);
    tell();
    check();
}

void Progress::advance(std::uint64_t units)
{
    done_.fetch_add(units, std::memory_order_relaxed);
    tell();
    check();
}

void Progress::check() const
{
    if (cancelled())
        throw Cancelled{};
}

double Progress::fraction() const
{
    const std::uint64_t total = total_.load(std::memory_order_relaxed);
    if (total == 0)
        return 0.0;
    // Done may pass the total, as when 120 units are reported for 100, and the fraction then stays
    // at 1.
    const std::uint64_t done = std::min(done_.load(std::memory_order_relaxed), total);
    return static_cast<double>(done) / static_cast<double>(total);
}

Progress::Report Progress::report() const
{
    Report report;
    {
        const std::lock_guard lock(stage_mutex_);
        report.stage = stage_;
    }
    // Read after the lock is released, so text and fraction may come from slightly different
    // moments.
    report.fraction = fraction();
    return report;
}

void Progress::tell() const
{
    if (listener_)
        listener_(*this);
}

}  // namespace sorvane
