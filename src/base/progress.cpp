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

void Progress::start(std::uint64_t total_units)
{
    check();
    done_.store(0, std::memory_order_relaxed);
    total_.store(total_units, std::memory_order_relaxed);
    tell();
}

void Progress::advance(std::uint64_t units)
{
    check();
    done_.fetch_add(units, std::memory_order_relaxed);
    tell();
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
    report.fraction = fraction();
    return report;
}

void Progress::tell() const
{
    if (listener_)
        listener_(*this);
}

}  // namespace sorvane
