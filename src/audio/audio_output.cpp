#include "audio/audio_output.h"

#include "audio/audio_check.h"
#include "core/error.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

namespace sorvane {

// One open stream and the segment it plays. `position` is written only by
// the callback; the owner reads it. The segment lives until the stream is
// closed, so the callback never sees a freed buffer.
struct AudioOutput::Stream {
    SampleBuffer samples;
    std::size_t length = 0;
    std::atomic<std::size_t> position{0};
    PaStream* handle = nullptr;
};

namespace {

int play_callback(const void*, void* output, unsigned long frame_count,
                  const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user_data)
{
    auto* stream = static_cast<AudioOutput::Stream*>(user_data);
    auto* out = static_cast<float*>(output);
    const std::size_t position = stream->position.load(std::memory_order_relaxed);
    const std::size_t count = std::min<std::size_t>(frame_count, stream->length - position);
    if (count > 0)
        std::memcpy(out, stream->samples->data() + position, count * sizeof(float));
    std::fill(out + count, out + frame_count, 0.0f);
    stream->position.store(position + count, std::memory_order_release);
    return position + count >= stream->length ? paComplete : paContinue;
}

[[noreturn]] void fail(const char* what, PaError err)
{
    throw Error(std::string(what) + ": " + Pa_GetErrorText(err));
}

}  // namespace

AudioOutput::AudioOutput() = default;

AudioOutput::~AudioOutput()
{
    try {
        stop();
    } catch (const Error&) {
        // The stream is released either way; nothing to report at shutdown.
    }
    if (initialised_)
        Pa_Terminate();
}

void AudioOutput::start(SampleBuffer samples, std::size_t length, int sample_rate)
{
    stop();
    if (!initialised_) {
        const PaError err = initialise_portaudio_quietly();
        if (err != paNoError)
            fail("Audio output is not available", err);
        initialised_ = true;
    }

    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice)
        throw Error("No default audio output device is available");

    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowOutputLatency;

    auto next = std::make_unique<Stream>();
    next->samples = std::move(samples);
    next->length = next->samples ? std::min(length, next->samples->size()) : 0;

    PaError err = Pa_OpenStream(&next->handle, nullptr, &params, sample_rate,
                                paFramesPerBufferUnspecified, paClipOff, &play_callback,
                                next.get());
    if (err != paNoError)
        fail("Could not open the audio output", err);
    err = Pa_StartStream(next->handle);
    if (err != paNoError) {
        Pa_CloseStream(next->handle);
        fail("Could not start the audio output", err);
    }
    stream_ = std::move(next);
}

void AudioOutput::stop()
{
    if (!stream_)
        return;
    // Abort rather than stop: the sound ends now instead of after the
    // buffers already queued. Closing waits for the callback to return, so
    // the segment can be released afterwards.
    const PaError abort_err = Pa_IsStreamStopped(stream_->handle) == 1
                                  ? paNoError
                                  : Pa_AbortStream(stream_->handle);
    const PaError close_err = Pa_CloseStream(stream_->handle);
    stopped_at_ = stream_->position.load(std::memory_order_acquire);
    stream_.reset();
    if (abort_err != paNoError)
        fail("Could not stop the audio output", abort_err);
    if (close_err != paNoError)
        fail("Could not release the audio output", close_err);
}

bool AudioOutput::is_sounding() const
{
    return stream_ && Pa_IsStreamActive(stream_->handle) == 1;
}

std::size_t AudioOutput::frames_played() const
{
    return stream_ ? stream_->position.load(std::memory_order_acquire) : stopped_at_;
}

void AudioOutput::release_if_finished()
{
    if (stream_ && !is_sounding()) {
        try {
            stop();
        } catch (const Error&) {
            // The segment had ended; the stream is released regardless.
        }
    }
}

}  // namespace sorvane
