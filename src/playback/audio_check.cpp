/*
 * Starts and stops PortAudio under one process-wide lock, and probes whether it can start at all.
 * During start-up ALSA's error handler is replaced by an empty one and standard error is
 * redirected. The redirection affects the whole process, so other threads' messages are lost
 * meanwhile.
 */
#include "playback/audio_check.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <portaudio.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace sorvane {
namespace {

std::mutex& portaudio_mutex()
{
    static std::mutex mutex;
    return mutex;
}

void silent_alsa_handler(const char*, int, const char*, int, const char*, ...) {}

// Sends standard error to /dev/null for its lifetime: JACK and the ALSA
// plugins print while PortAudio probes them, through paths no handler reaches.
class StderrSilence {
public:
    StderrSilence()
    {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Without a saved descriptor the redirection could not be undone, so it is skipped.
        if (saved_ >= 0 && null_fd >= 0)
            ::dup2(null_fd, STDERR_FILENO);
        if (null_fd >= 0)
            ::close(null_fd);
    }
    ~StderrSilence()
    {
        // Flushed while still redirected, so buffered chatter is discarded too.
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    StderrSilence(const StderrSilence&) = delete;
    StderrSilence& operator=(const StderrSilence&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

void quiet_audio_backend_chatter()
{
    snd_lib_error_set_handler(&silent_alsa_handler);
}

int initialise_portaudio_quietly()
{
    const std::lock_guard lock(portaudio_mutex());
    quiet_audio_backend_chatter();
    // Declared after the lock, so standard error is restored before another thread can enter.
    StderrSilence silence;
    return Pa_Initialize();
}

void terminate_portaudio()
{
    const std::lock_guard lock(portaudio_mutex());
    Pa_Terminate();
}

std::optional<std::string> check_audio_output()
{
    const PaError err = initialise_portaudio_quietly();
    // A failed initialisation must not be matched by a terminate.
    if (err != paNoError)
        return std::string(Pa_GetErrorText(err));
    terminate_portaudio();
    return std::nullopt;
}

}  // namespace sorvane
