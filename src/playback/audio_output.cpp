#include "playback/audio_output.h"

#include "playback/audio_check.h"
#include "base/error.h"

#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <atomic>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

namespace sorvane {

namespace {

constexpr double crossfade_s = 0.010;

// How long stop() waits for the fade-out to reach the device before it cuts
// the sound: far more than a callback period and the output latency.
constexpr auto fade_out_wait = std::chrono::milliseconds(250);

std::size_t fade_frames(int sample_rate)
{
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(crossfade_s * sample_rate)));
}

}  // namespace

// One immutable snapshot of what sounds: a buffer and its gain. Made and
// freed by the controlling side; the callback only reads it, through raw
// pointers, between its hand-over and the report that it is done with it.
struct AudioOutput::Voice {
    std::uint64_t generation = 0;
    SampleBuffer owner;   // keeps `data` alive; touched by the controlling side only
    const float* data = nullptr;
    std::size_t size = 0;
    float gain = 1.0f;

    [[nodiscard]] float at(std::size_t frame) const { return frame < size ? gain * data[frame] : 0.0f; }
    [[nodiscard]] bool sounds_like(const Voice& other) const
    {
        return data == other.data && size == other.size && gain == other.gain;
    }
};

// One open stream and what its callback reads. The fields under "callback
// only" are touched by the callback alone once the stream has started;
// the atomics are the whole of the traffic between the two sides.
struct AudioOutput::Stream {
    // Fixed before the stream starts.
    std::size_t segment_start = 0;
    std::size_t segment_end = 0;
    std::size_t fade_length = 1;     // frames of a crossfade, of the loop's and of the fade-out
    bool live = false;               // accepts hand-overs (play), or not (start)
    std::function<void()> on_end;
    PaStream* handle = nullptr;
    std::atomic<std::uint64_t>* underflows = nullptr;   // the output's count, outlives the stream

    // Controlling side -> callback.
    std::atomic<const Voice*> latest{nullptr};
    std::atomic<bool> looping{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> fading_out{false};         // stop() asks for the fade-out

    // Callback -> controlling side.
    std::atomic<std::size_t> position{0};        // the playhead
    std::atomic<std::size_t> handed{0};          // frames handed to the device
    std::atomic<std::uint64_t> in_use{0};        // oldest generation still read
    std::atomic<std::uint64_t> heard{0};         // newest generation written out
    std::atomic<bool> completed{false};          // returned paComplete

    // Callback only.
    const Voice* current = nullptr;
    const Voice* fading_from = nullptr;
    std::size_t fade_done = 0;
    std::size_t fade_out_done = 0;
    std::size_t frame = 0;
    std::size_t handed_count = 0;
};

static_assert(std::atomic<const AudioOutput::Voice*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

namespace {

// Runs on PortAudio's thread: no allocation, no lock, no I/O. A new
// snapshot is taken at the start of a block, unless a crossfade is still
// running, which finishes first.
int play_callback(const void*, void* output, unsigned long frame_count,
                  const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags status, void* user_data)
{
    auto& s = *static_cast<AudioOutput::Stream*>(user_data);
    auto* out = static_cast<float*>(output);
    if (status & paOutputUnderflow)
        s.underflows->fetch_add(1, std::memory_order_relaxed);

    if (!s.fading_from) {
        const AudioOutput::Voice* latest = s.latest.load(std::memory_order_acquire);
        if (latest != s.current) {
            if (s.current && !latest->sounds_like(*s.current)) {
                s.fading_from = s.current;
                s.fade_done = 0;
            }
            s.current = latest;
        }
    }

    const bool loop = s.looping.load(std::memory_order_relaxed) && s.segment_end > s.segment_start;
    // A looping playback crossfades the last `tail` frames of the segment
    // with its first `tail` frames and goes on after them, so that the wrap
    // is as smooth as a switch of sources.
    const std::size_t tail = loop ? std::min(s.fade_length, (s.segment_end - s.segment_start) / 2) : 0;
    const std::size_t tail_from = s.segment_end - tail;
    const auto value = [&](const AudioOutput::Voice& v, std::size_t f) {
        const float x = v.at(f);
        if (f < tail_from)
            return x;
        const std::size_t j = f - tail_from;
        const float in = static_cast<float>(j + 1) / static_cast<float>(tail);
        // x + in (y - x): exactly x where the two agree (a constant signal).
        return x + in * (v.at(s.segment_start + j) - x);
    };
    const bool fading_out = s.fading_out.load(std::memory_order_acquire);
    std::size_t frame = s.frame;
    std::size_t i = 0;
    for (; i < frame_count; ++i) {
        if (frame >= s.segment_end) {
            if (!loop)
                break;
            frame = s.segment_start + tail;
        }
        if (fading_out && s.fade_out_done >= s.fade_length)
            break;
        float x = value(*s.current, frame);
        if (s.fading_from) {
            const float in = static_cast<float>(s.fade_done + 1) / static_cast<float>(s.fade_length);
            x = in * x + (1.0f - in) * value(*s.fading_from, frame);
            if (++s.fade_done >= s.fade_length)
                s.fading_from = nullptr;
        }
        if (fading_out) {
            ++s.fade_out_done;
            x *= 1.0f - static_cast<float>(s.fade_out_done) / static_cast<float>(s.fade_length);
        }
        out[i] = x;
        ++frame;
    }
    std::fill(out + i, out + frame_count, 0.0f);

    s.frame = frame;
    s.handed_count += i;
    s.position.store(frame, std::memory_order_release);
    s.handed.store(s.handed_count, std::memory_order_release);
    if (i > 0)
        s.heard.store(s.current->generation, std::memory_order_release);
    s.in_use.store(s.fading_from ? s.fading_from->generation : s.current->generation,
                   std::memory_order_release);

    if (i < frame_count || (frame >= s.segment_end && !loop) ||
        (fading_out && s.fade_out_done >= s.fade_length)) {
        s.completed.store(true, std::memory_order_release);
        return paComplete;
    }
    return paContinue;
}

// PortAudio calls this once when the stream becomes inactive, on its own
// thread, whether it played out or was aborted.
void stream_finished(void* user_data)
{
    auto& s = *static_cast<AudioOutput::Stream*>(user_data);
    if (s.on_end && s.completed.load(std::memory_order_acquire) &&
        !s.cancelled.load(std::memory_order_acquire))
        s.on_end();
}

[[noreturn]] void fail(const char* what, PaError err)
{
    throw Error(std::string(what) + ": " + Pa_GetErrorText(err));
}

double rms_of(const SampleBuffer& samples)
{
    if (!samples || samples->empty())
        return 0.0;
    double sum = 0.0;
    for (const float v : *samples)
        sum += static_cast<double>(v) * static_cast<double>(v);
    return std::sqrt(sum / static_cast<double>(samples->size()));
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
        terminate_portaudio();
}

void AudioOutput::start(SampleBuffer samples, std::size_t length, int sample_rate)
{
    const std::lock_guard lock(control_);
    close_stream();

    auto voice = std::make_unique<Voice>();
    voice->generation = next_generation_++;
    voice->owner = std::move(samples);
    voice->data = voice->owner ? voice->owner->data() : nullptr;
    voice->size = voice->owner ? voice->owner->size() : 0;

    auto next = std::make_unique<Stream>();
    next->segment_end = std::min(length, voice->size);
    next->fade_length = fade_frames(sample_rate);
    next->latest.store(voice.get());
    next->in_use.store(voice->generation);
    published_.push_back(std::move(voice));
    open_stream(std::move(next), sample_rate);
}

void AudioOutput::play(const LivePlayback& playback)
{
    const std::lock_guard lock(control_);
    const Slot& slot = slots_[static_cast<std::size_t>(playback.source)];
    if (!slot.samples)
        throw Error("There is nothing to play for the chosen signal");
    close_stream();
    selected_ = playback.source;

    auto next = std::make_unique<Stream>();
    const std::size_t total = slot.samples->size();
    next->segment_start = std::min(playback.start, total);
    next->segment_end = next->segment_start + std::min(playback.length, total - next->segment_start);
    next->frame = std::clamp(playback.from, next->segment_start, next->segment_end);
    next->position.store(next->frame);
    next->fade_length = fade_frames(playback.sample_rate);
    next->live = true;
    next->looping.store(playback.loop);
    next->on_end = playback.on_end;
    stream_ = std::move(next);
    publish_locked();
    stream_->in_use.store(published_.back()->generation);
    auto opened = std::move(stream_);
    open_stream(std::move(opened), playback.sample_rate);
}

void AudioOutput::open_stream(std::unique_ptr<Stream> next, int sample_rate)
{
    if (!initialised_) {
        const PaError err = initialise_portaudio_quietly();
        if (err != paNoError) {
            published_.clear();
            fail("Audio output is not available", err);
        }
        initialised_ = true;
    }

    const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
    if (device == paNoDevice) {
        published_.clear();
        throw Error("No default audio output device is available");
    }

    next->underflows = &underflows_;
    PaStreamParameters params{};
    params.device = device;
    params.channelCount = 1;
    params.sampleFormat = paFloat32;
    params.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowOutputLatency;

    PaError err = Pa_OpenStream(&next->handle, nullptr, &params, sample_rate,
                                paFramesPerBufferUnspecified, paClipOff, &play_callback, next.get());
    if (err != paNoError) {
        published_.clear();
        fail("Could not open the audio output", err);
    }
    err = Pa_SetStreamFinishedCallback(next->handle, &stream_finished);
    if (err == paNoError)
        err = Pa_StartStream(next->handle);
    if (err != paNoError) {
        Pa_CloseStream(next->handle);
        published_.clear();
        fail("Could not start the audio output", err);
    }
    stream_ = std::move(next);
}

void AudioOutput::stop()
{
    const std::lock_guard lock(control_);
    close_stream();
}

void AudioOutput::close_stream()
{
    if (!stream_)
        return;
    // The sound fades out over 10 ms from the next sample the callback
    // writes (a cut mid-waveform clicks), and the stream is stopped once the
    // fade has reached the device: stopping plays the queued buffers, which
    // end with the fade. Should the callback not finish the fade in time
    // (a stalled device), the stream is aborted instead, which drops the
    // queued buffers. Closing waits for the callback to return, so the
    // snapshots and the buffers can be released afterwards.
    stream_->cancelled.store(true, std::memory_order_release);
    PaError abort_err = paNoError;
    if (Pa_IsStreamStopped(stream_->handle) != 1) {
        stream_->fading_out.store(true, std::memory_order_release);
        const auto limit = std::chrono::steady_clock::now() + fade_out_wait;
        while (!stream_->completed.load(std::memory_order_acquire) && Pa_IsStreamActive(stream_->handle) == 1 &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        abort_err = stream_->completed.load(std::memory_order_acquire) ? Pa_StopStream(stream_->handle)
                                                                        : Pa_AbortStream(stream_->handle);
    }
    const PaError close_err = Pa_CloseStream(stream_->handle);
    stopped_at_ = stream_->handed.load(std::memory_order_acquire);
    last_playhead_ = stream_->position.load(std::memory_order_acquire);
    last_heard_ = stream_->heard.load(std::memory_order_acquire);
    stream_.reset();
    published_.clear();
    if (abort_err != paNoError)
        fail("Could not stop the audio output", abort_err);
    if (close_err != paNoError)
        fail("Could not release the audio output", close_err);
}

bool AudioOutput::is_sounding() const
{
    const std::lock_guard lock(control_);
    return stream_ && Pa_IsStreamActive(stream_->handle) == 1;
}

bool AudioOutput::has_stream() const
{
    const std::lock_guard lock(control_);
    return stream_ != nullptr;
}

std::uint64_t AudioOutput::underflow_count() const
{
    return underflows_.load(std::memory_order_relaxed);
}

std::size_t AudioOutput::frames_played() const
{
    const std::lock_guard lock(control_);
    return stream_ ? stream_->handed.load(std::memory_order_acquire) : stopped_at_;
}

void AudioOutput::release_if_finished()
{
    const std::lock_guard lock(control_);
    if (stream_ && Pa_IsStreamActive(stream_->handle) != 1) {
        try {
            close_stream();
        } catch (const Error&) {
            // The playback had ended; the stream is released regardless.
        }
    }
}

std::uint64_t AudioOutput::set_source(Source source, SampleBuffer samples)
{
    // The level is measured only while matching is on, outside the lock:
    // milliseconds for a long buffer.
    bool matching = false;
    {
        const std::lock_guard lock(control_);
        matching = match_loudness_;
    }
    const std::optional<double> rms = matching ? std::optional(rms_of(samples)) : std::nullopt;
    SampleBuffer dropped;   // released after the lock, on this thread
    const std::lock_guard lock(control_);
    Slot& slot = slots_[static_cast<std::size_t>(source)];
    dropped = std::exchange(slot.samples, std::move(samples));
    slot.rms = rms;
    if (match_loudness_ && !slot.rms)
        slot.rms = rms_of(slot.samples);   // matching was turned on meanwhile
    return publish_locked();
}

bool AudioOutput::select(Source source)
{
    const std::lock_guard lock(control_);
    if (!slots_[static_cast<std::size_t>(source)].samples)
        return false;
    selected_ = source;
    publish_locked();
    return true;
}

void AudioOutput::set_match_loudness(bool on)
{
    std::array<SampleBuffer, 3> unmeasured;
    {
        const std::lock_guard lock(control_);
        for (std::size_t k = 0; k < slots_.size(); ++k)
            if (on && !slots_[k].rms)
                unmeasured[k] = slots_[k].samples;
    }
    std::array<double, 3> levels{};
    for (std::size_t k = 0; k < unmeasured.size(); ++k)
        levels[k] = rms_of(unmeasured[k]);   // outside the lock
    const std::lock_guard lock(control_);
    for (std::size_t k = 0; k < slots_.size(); ++k)
        if (on && !slots_[k].rms)
            slots_[k].rms = slots_[k].samples == unmeasured[k] ? levels[k] : rms_of(slots_[k].samples);
    match_loudness_ = on;
    publish_locked();
}

void AudioOutput::set_looping(bool on)
{
    const std::lock_guard lock(control_);
    if (stream_ && stream_->live)
        stream_->looping.store(on, std::memory_order_relaxed);
}

Source AudioOutput::selected() const
{
    const std::lock_guard lock(control_);
    return selected_;
}

SampleBuffer AudioOutput::source(Source source) const
{
    const std::lock_guard lock(control_);
    return slots_[static_cast<std::size_t>(source)].samples;
}

float AudioOutput::gain(Source source) const
{
    const std::lock_guard lock(control_);
    return gain_locked(source);
}

std::size_t AudioOutput::playhead() const
{
    const std::lock_guard lock(control_);
    return stream_ ? stream_->position.load(std::memory_order_acquire) : last_playhead_;
}

std::uint64_t AudioOutput::heard_generation() const
{
    const std::lock_guard lock(control_);
    return stream_ ? stream_->heard.load(std::memory_order_acquire) : last_heard_;
}

float AudioOutput::gain_locked(Source source) const
{
    const Slot& slot = slots_[static_cast<std::size_t>(source)];
    if (!match_loudness_ || !slot.samples || !slot.rms || *slot.rms <= 0.0)
        return 1.0f;
    double quietest = *slot.rms;
    for (const Slot& other : slots_)
        if (other.samples && other.rms && *other.rms > 0.0)
            quietest = std::min(quietest, *other.rms);
    return static_cast<float>(quietest / *slot.rms);
}

// Hands the selected source to a live stream as a new snapshot, unless it
// would sound exactly like the last one. The selected source without a
// buffer keeps the last snapshot sounding.
std::uint64_t AudioOutput::publish_locked()
{
    if (!stream_ || !stream_->live)
        return 0;
    const Slot& slot = slots_[static_cast<std::size_t>(selected_)];
    if (!slot.samples)
        return 0;
    auto voice = std::make_unique<Voice>();
    voice->owner = slot.samples;
    voice->data = slot.samples->data();
    voice->size = slot.samples->size();
    voice->gain = gain_locked(selected_);
    if (!published_.empty() && voice->sounds_like(*published_.back()))
        return 0;
    voice->generation = next_generation_++;
    const Voice* handed = voice.get();
    published_.push_back(std::move(voice));
    stream_->latest.store(handed, std::memory_order_release);
    collect_locked();
    return handed->generation;
}

// Frees the snapshots the callback no longer reads: all older than the
// oldest it reports in use, except the newest, which it may take next.
void AudioOutput::collect_locked()
{
    const std::uint64_t in_use = stream_->in_use.load(std::memory_order_acquire);
    while (published_.size() > 1 && published_.front()->generation < in_use)
        published_.pop_front();
}

}  // namespace sorvane
