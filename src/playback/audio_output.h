#pragma once

#include "base/sample_buffer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sorvane {

// The three signals a live playback switches between. They share one time
// line: the same recording, so the same length and sample rate.
enum class Source {
    clean = 0,      // A: the loaded recording, never noisy
    working = 1,    // B: the working signal (noisy when noise was added)
    filtered = 2,   // C: the filtered result
};

// A playback of the live player: the segment [start, start + length) of the
// recording, clipped to the recording (so the whole rest of it when it is
// shorter), played from `from` (a frame inside the segment; clipped to it).
struct LivePlayback {
    Source source = Source::working;
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t from = 0;
    bool loop = false;        // wrap at the segment's end instead of ending
    int sample_rate = 44100;  // Hz, > 0
    // Called once when a playback that was not looping at its end has
    // played out, after its last sample reached the device; never after a
    // stop() or a new play() has returned, and never for a stopped playback.
    // Runs on PortAudio's thread (the stream is over by then, so it may
    // allocate), must not call this AudioOutput, and should post the notice
    // to its own thread.
    std::function<void()> on_end;
};

// Plays on the default output device through PortAudio: one channel of
// 32-bit floats at the recording's rate, fed by a callback from shared,
// immutable buffers.
//
// Two ways to play:
//  - start(): one segment of one buffer from its first sample (the plain
//    "Play Original" / "Play Filtered" playback);
//  - play(): a live playback over up to three sources (set_source), with a
//    playhead, looping, switching between sources (select) and replacing a
//    source's buffer while it sounds.
// A change of what sounds (select, set_source of the playing source, a
// change of the loudness gain) is crossfaded linearly over 10 ms at the
// current position: the two gains sum to one, which keeps the level of the
// correlated signals compared here (one recording, clean, noisy, filtered)
// where an equal-power fade would swell by up to 3 dB halfway. A change that
// arrives during a crossfade waits for it to finish (at most 10 ms). A
// looping playback crossfades the same way at every wrap: the last 10 ms of
// the segment (at most half of it) fade into its first 10 ms, and the pass
// after the wrap goes on from 10 ms into the segment, so a loop of length L
// repeats every L - 10 ms without a step at the joint. Stopping fades out
// over 10 ms.
//
// Threading contract:
//  - start, play, stop, is_sounding, frames_played, release_if_finished and
//    the destructor belong to the thread that owns the object (the GUI).
//  - set_source, select, set_match_loudness, set_looping and every const
//    query may be called from any thread but PortAudio's (the GUI, or a
//    worker that hands over a filtered result); they take a mutex that the
//    audio callback never takes, and return without waiting for the audio.
//  - The callback does no allocation, no locking and no I/O. A change is
//    handed to it as an immutable snapshot through one atomic pointer; it
//    reports which snapshots it still reads, and the controlling side frees
//    the older ones (and drops their buffer references) on its own thread.
//  - Buffers are never changed in place: a replacement is a new buffer.
class AudioOutput {
public:
    AudioOutput();
    ~AudioOutput();   // stops any sound and releases PortAudio
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Plays samples[0, length) at sample_rate (Hz, > 0) and returns at once
    // while the sound goes on; length is clipped to the buffer's size and
    // may be 0 (a stream that ends at once). Any earlier playback is ended
    // first. Throws sorvane::Error with PortAudio's reason when no stream can
    // be opened or started; the output is silent afterwards.
    void start(SampleBuffer samples, std::size_t length, int sample_rate);

    // Ends the sound with a fade-out of 10 ms from the next sample written
    // (returning once the fade has reached the device, after the output
    // latency), without playing the rest of the segment, and releases the
    // stream; a crossfade in progress fades out with it. Harmless when
    // nothing plays. Throws sorvane::Error when PortAudio reports a failure;
    // the stream is released regardless. start() and play() end an earlier
    // playback the same way.
    void stop();

    // True from start() or play() until the last sample has been handed to
    // the device, or until stop(). A looping playback sounds until stopped.
    [[nodiscard]] bool is_sounding() const;

    // Samples handed to the device so far by the current playback (a loop
    // counts every pass); after stop(), the count at which it was cut off.
    [[nodiscard]] std::size_t frames_played() const;

    // Releases the stream of a playback that has played out by itself; does
    // nothing while it still sounds.
    void release_if_finished();

    // True while a stream is open: from start() or play() until stop(),
    // release_if_finished() after the end, or the destructor. A playback
    // that has played out keeps its stream open until it is released.
    [[nodiscard]] bool has_stream() const;

    // Blocks of sound that PortAudio flagged as an output underflow (the
    // device ran dry and played a gap, e.g. because the callback was late),
    // summed over every playback of this output. Lock-free; any thread.
    [[nodiscard]] std::uint64_t underflow_count() const;

    // --- Live playback -------------------------------------------------

    // Installs (or, with null, removes) the buffer of one source. When that
    // source is sounding, the new buffer is heard from the current position
    // after a crossfade; removing the sounding source's buffer keeps the old
    // one sounding until the next change. While loudness matching is on,
    // measures the buffer's RMS level on the calling thread (a few ms for
    // three minutes), outside the lock. Returns the
    // hand-over's generation (see heard_generation), 0 when nothing that
    // sounds changed.
    std::uint64_t set_source(Source source, SampleBuffer samples);

    // Starts a live playback of `playback.source` (ending any earlier one).
    // Throws sorvane::Error when that source has no buffer, or with
    // PortAudio's reason when no stream can be opened or started.
    void play(const LivePlayback& playback);

    // Makes `source` the one that sounds, at the same position, crossfaded.
    // Returns false and changes nothing when that source has no buffer.
    // Without a playback it only chooses the source of later changes.
    bool select(Source source);

    // With matching on, each source plays with the gain that brings its RMS
    // level to that of the quietest present source (gains never exceed 1,
    // so nothing clips; a silent source keeps gain 1). Turning it on
    // measures the sources not yet measured, on the calling thread.
    void set_match_loudness(bool on);

    // Turns looping of the current playback on or off from its next sample:
    // off, it ends at the segment's end (and calls on_end); on, it wraps.
    void set_looping(bool on);

    [[nodiscard]] Source selected() const;
    [[nodiscard]] SampleBuffer source(Source source) const;   // null when absent
    [[nodiscard]] float gain(Source source) const;   // 1 unless matching

    // The playhead: the frame of the recording the next sample handed to
    // the device comes from (it runs ahead of what is heard by the device's
    // latency, a few ms to a few tens of ms). Where the last playback
    // stopped or ended once it is over; 0 before the first.
    [[nodiscard]] std::size_t playhead() const;

    // The generation of the newest hand-over (as returned by set_source)
    // whose first sample the callback has written to its output; 0 before
    // any. Lets a caller measure the hand-over's delay.
    [[nodiscard]] std::uint64_t heard_generation() const;

    struct Stream;   // an open stream and what its callback reads (audio_output.cpp)
    struct Voice;    // one immutable snapshot of what sounds (audio_output.cpp)

private:
    struct Slot {
        SampleBuffer samples;
        std::optional<double> rms;   // measured while loudness matching is on
    };

    void open_stream(std::unique_ptr<Stream> next, int sample_rate);
    void close_stream();
    std::uint64_t publish_locked();
    void collect_locked();
    [[nodiscard]] float gain_locked(Source source) const;

    mutable std::mutex control_;        // never taken by the callback
    std::array<Slot, 3> slots_;
    Source selected_ = Source::working;
    bool match_loudness_ = false;
    std::uint64_t next_generation_ = 1;
    std::deque<std::unique_ptr<Voice>> published_;   // oldest first
    std::unique_ptr<Stream> stream_;
    std::size_t stopped_at_ = 0;
    std::size_t last_playhead_ = 0;
    std::uint64_t last_heard_ = 0;
    bool initialised_ = false;
    std::atomic<std::uint64_t> underflows_{0};   // counted by the callback
};

}  // namespace sorvane
