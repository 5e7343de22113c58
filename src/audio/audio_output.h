#pragma once

#include "core/sample_buffer.h"

#include <cstddef>
#include <memory>

namespace sorvane {

// Plays one segment at a time on the default output device through
// PortAudio: one channel of 32-bit floats at the recording's rate, fed by a
// callback from a shared, immutable buffer. The callback only reads the
// buffer, which the segment keeps alive, so replacing the application's
// buffers never disturbs a sound in progress. Every member runs on the
// thread that owns the object (the GUI thread); only the callback runs on
// PortAudio's thread.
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

    // Ends the sound at once, without playing the rest of the segment, and
    // releases the stream. Harmless when nothing plays. Throws sorvane::Error
    // when PortAudio reports a failure; the stream is released regardless.
    void stop();

    // True from start() until the segment's last sample has been handed to
    // the device, or until stop().
    [[nodiscard]] bool is_sounding() const;

    // Samples of the current segment handed to the device so far; after
    // stop(), the count at which the stopped segment was cut off.
    [[nodiscard]] std::size_t frames_played() const;

    // Releases the stream of a segment that has played out by itself; does
    // nothing while it still sounds.
    void release_if_finished();

    struct Stream;   // an open stream and its segment (audio_output.cpp)

private:
    std::unique_ptr<Stream> stream_;
    std::size_t stopped_at_ = 0;
    bool initialised_ = false;
};

}  // namespace sorvane
