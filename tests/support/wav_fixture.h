#pragma once

#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvane::testing {

// Writes interleaved frames with libsndfile in the given format, e.g.
// SF_FORMAT_WAV | SF_FORMAT_PCM_16. Values are in [-1, 1] (floats are stored
// as they are).
inline void write_sound_file(const std::filesystem::path& path, int format, int sample_rate,
                             int channels, const std::vector<double>& interleaved)
{
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(std::string("cannot write fixture: ") + sf_strerror(nullptr));
    // Integer formats: keep exact full-scale values (32768 for 16-bit) by
    // writing through the matching integer type.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_double(file, interleaved.data(),
                     static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
}

// Writes raw 16-bit PCM through the integer interface (exact values).
inline void write_pcm16(const std::filesystem::path& path, int sample_rate, int channels,
                        const std::vector<std::int16_t>& interleaved)
{
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        throw std::runtime_error(std::string("cannot write fixture: ") + sf_strerror(nullptr));
    sf_writef_short(file, interleaved.data(),
                    static_cast<sf_count_t>(interleaved.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
}

// A scratch folder removed when the test ends.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace sorvane::testing
