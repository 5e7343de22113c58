#pragma once

#include <optional>
#include <string>

namespace sorvane {

// Routes ALSA's own error messages to nowhere, so that probing the audio
// devices prints nothing on a normal start. Safe to call more than once.
void quiet_audio_backend_chatter();

// Pa_Initialize with the back ends' chatter (ALSA, JACK) kept off standard
// error. Returns PortAudio's error code (paNoError, 0, on success); each
// success must be matched by one terminate_portaudio. PortAudio's own
// initialisation is not thread-safe: these two take a common lock, so that
// the start-up check may run on a thread of its own.
[[nodiscard]] int initialise_portaudio_quietly();
void terminate_portaudio();

// Initialises PortAudio once to see that audio output can be used, with the
// audio back ends' chatter on standard error silenced. Returns the reason
// when it cannot. Thread-safe.
[[nodiscard]] std::optional<std::string> check_audio_output();

}  // namespace sorvane
