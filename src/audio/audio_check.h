#pragma once

#include <optional>
#include <string>

namespace sorvane {

// Routes ALSA's own error messages to nowhere, so that probing the audio
// devices prints nothing on a normal start. Safe to call more than once.
void quiet_audio_backend_chatter();

// Pa_Initialize with the back ends' chatter (ALSA, JACK) kept off standard
// error. Returns PortAudio's error code (paNoError, 0, on success); each
// success must be matched by one Pa_Terminate.
[[nodiscard]] int initialise_portaudio_quietly();

// Initialises PortAudio once to see that audio output can be used, with the
// audio back ends' chatter on standard error silenced. Returns the reason
// when it cannot.
[[nodiscard]] std::optional<std::string> check_audio_output();

}  // namespace sorvane
