#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

// What the audio device received, for tests run through
// tests/playback/run_with_alsa.sh: SORVANE_ALSA_MODE names the device set up
// ("null", "capture", "missing"), and on the capturing device
// SORVANE_PLAYED_FILE holds every sample it took, as 32-bit floats.
namespace sorvane::testing {

inline bool alsa_mode_is(const char* mode)
{
    const char* actual = std::getenv("SORVANE_ALSA_MODE");
    return actual && std::strcmp(actual, mode) == 0;
}

inline bool capturing()
{
    return alsa_mode_is("capture");
}

// Every sample the capturing device has taken so far.
inline std::vector<float> read_played()
{
    std::ifstream in(std::getenv("SORVANE_PLAYED_FILE"), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> played(bytes.size() / sizeof(float));
    std::memcpy(played.data(), bytes.data(), played.size() * sizeof(float));
    return played;
}

// Bytes captured so far; 0 before the first.
inline std::size_t captured_bytes()
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::getenv("SORVANE_PLAYED_FILE"), ec);
    return ec ? 0 : static_cast<std::size_t>(size);
}

// The captured samples from the first that is not zero (the device may be
// primed with silence), trailing silence removed.
inline std::vector<float> played_sound()
{
    std::vector<float> played = read_played();
    const auto first = std::find_if(played.begin(), played.end(), [](float v) { return v != 0.0f; });
    played.erase(played.begin(), first);
    while (!played.empty() && played.back() == 0.0f)
        played.pop_back();
    return played;
}

// played_sound() without the fade-out that a stop() writes at the end of a
// playback it cuts short: its last round(0.01 * sample_rate) - 1 samples
// (the fade's last sample is 0 and already trimmed).
inline std::vector<float> played_sound_before_fade_out(int sample_rate)
{
    std::vector<float> played = played_sound();
    const auto fade = static_cast<std::size_t>(0.01 * sample_rate + 0.5) - 1;
    played.resize(played.size() > fade ? played.size() - fade : 0);
    return played;
}

}  // namespace sorvane::testing
