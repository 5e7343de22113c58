#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace sorvane {

// Thrown out of a long computation whose Progress was cancelled. It is not a
// sorvane::Error and not a std::exception: nobody turns it into a message
// for the user, and no handler for ordinary failures swallows it. Whatever
// the computation was building is dropped on the way out.
struct Cancelled {};

// The progress of one long computation (loading, noise, filtering, writing
// a file) and the way to stop it, shared by the thread that computes and the
// one that watches. The computation reports once per block of work (tens of
// thousands of samples, never per sample): start() with the number of units
// (samples) a stage has, advance() as blocks are done. Both throw Cancelled
// once cancel() was called, from any thread; so does check().
//
// The stage text says what is being done, for the user ("Filtering 1:00:00
// of audio"); the one who knows the context sets it (the Session), the
// loops only count.
class Progress {
public:
    // Called on the computing thread after every start() and advance(),
    // for a watcher that has no thread of its own (the command line).
    using Listener = std::function<void(const Progress&)>;

    Progress() = default;
    explicit Progress(Listener listener) : listener_(std::move(listener)) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void set_stage(std::string text);
    void start(std::uint64_t total_units);
    void advance(std::uint64_t units);
    void check() const;

    void cancel() noexcept { cancelled_.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool cancelled() const noexcept { return cancelled_.load(std::memory_order_relaxed); }

    // What a watcher shows. fraction is done / total, between 0 and 1 (0
    // before the first start()).
    struct Report {
        std::string stage;
        double fraction = 0.0;
    };
    [[nodiscard]] Report report() const;
    [[nodiscard]] double fraction() const;

private:
    void tell() const;

    Listener listener_;
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    mutable std::mutex stage_mutex_;
    std::string stage_;
};

// The loops' side: a null progress is no progress and no cancellation.
inline void start_progress(Progress* progress, std::uint64_t total_units)
{
    if (progress != nullptr)
        progress->start(total_units);
}

inline void advance_progress(Progress* progress, std::uint64_t units)
{
    if (progress != nullptr)
        progress->advance(units);
}

inline void check_progress(const Progress* progress)
{
    if (progress != nullptr)
        progress->check();
}

}  // namespace sorvane
