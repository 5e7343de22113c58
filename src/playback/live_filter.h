#pragma once

#include "playback/audio_output.h"
#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sorvane {

// One re-filtering: the working signal through H, as the filtered result
// of the session is made (same design frequency, same peak scaling).
struct RefilterJob {
    AnalogFilter filter;
    SampleBuffer working_signal;
    int sample_rate = 44100;
    double design_freq_hz = 1.0;
};

// The one place the live path filters a signal. Throws sorvane::Error as
// apply_filter does (unstable H, empty signal, ...). The result is written
// over `storage` (see apply_filter_scaled).
[[nodiscard]] SampleBuffer refilter(const RefilterJob& job, Samples storage = {});

// Re-filters the working signal off the calling thread and hands each result
// to the player as its filtered source (set_source(Source::filtered, ...)),
// so a playback of the filtered result changes to the new H at its current
// position, crossfaded, without the caller waiting.
//
// Requests are served latest-first: one runs at a time; requests made while
// it runs replace each other, and only the newest of them runs next. Every
// finished result is handed over (during a drag of H that means a new sound
// every filtering time rather than none until the drag ends).
//
// Memory: the worker keeps the last few results it made and writes a new
// one over a kept result that nobody else holds any more (the player has let
// go of it), so that a new result does not touch fresh memory (the first
// touch of a signal-sized buffer costs as much as filtering into it). It
// prepares a buffer when it starts (the length of the player's sources, if
// it has any) and, while no kept result is free, after a hand-over. It keeps
// at most `kept_results` results and one prepared buffer, each the size of
// the working signal.
//
// Threading: request() and wait_idle() belong to one controlling thread
// (the GUI); the filtering and the hand-over run on the worker's own
// std::thread; `on_result` is called there too, after the hand-over, and
// should post to its own thread. The player must outlive this object.
class LiveFilter {
public:
    // request: the number returned by request(); result: the new filtered
    // signal, or null with `error` holding the user's message when the
    // filtering failed (the player then keeps the previous result).
    using ResultHandler =
        std::function<void(std::uint64_t request, SampleBuffer result, const std::string& error)>;

    explicit LiveFilter(AudioOutput& player, ResultHandler on_result = {});
    ~LiveFilter();   // drops a request not yet started, waits for a running one
    LiveFilter(const LiveFilter&) = delete;
    LiveFilter& operator=(const LiveFilter&) = delete;

    // Queues a re-filtering and returns at once with its number (1, 2, ...).
    std::uint64_t request(RefilterJob job);

    // Blocks until every request made so far has been served or replaced,
    // and the memory prepared at the start is ready.
    void wait_idle();

    static constexpr std::size_t kept_results = 3;

private:
    void run(std::size_t first_length);
    Samples reusable_storage();
    void prepare_storage(std::size_t samples);
    void keep(const SampleBuffer& result);

    AudioOutput& player_;
    ResultHandler on_result_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::optional<RefilterJob> pending_;
    std::uint64_t pending_id_ = 0;
    std::uint64_t last_id_ = 0;
    bool busy_ = false;
    bool quitting_ = false;
    std::vector<SampleBuffer> made_;   // the worker's own, oldest first
    Samples spare_;                    // prepared for the next result
    std::thread worker_;   // last: starts after the fields above exist
};

}  // namespace sorvane
