// Arbitrary bytes saved as a .wav file and loaded: the loader either returns
// a usable working signal (positive rate, at least one finite sample, peak
// at most 0.95) or throws sorvane::Error with a message for the user.
#include "media/audio_loader.h"
#include "base/error.h"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// One file per process, rewritten for every input and removed at exit; in
// memory (/dev/shm) where there is one, as creating and deleting a file on
// disk for every input took much of the target's time.
const std::filesystem::path& scratch_file()
{
    static const std::filesystem::path path = [] {
        std::error_code ec;
        const std::filesystem::path shm = "/dev/shm";
        const std::filesystem::path dir =
            std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
        return dir / ("sorvane-fuzz-" + std::to_string(::getpid()) + ".wav");
    }();
    static const bool removed_at_exit = [] {
        return std::atexit([] {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }) == 0;
    }();
    (void)removed_at_exit;
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path& path = scratch_file();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size)
        std::abort();
    std::fclose(out);

    try {
        const sorvane::LoadedAudio audio = sorvane::load_audio(path);
        if (audio.sample_rate <= 0 || !audio.samples || audio.samples->empty())
            std::abort();
        for (float v : *audio.samples) {
            if (!std::isfinite(v) || std::fabs(v) > 0.9500001f)
                std::abort();
        }
    } catch (const sorvane::Error& e) {
        if (std::string(e.what()).empty())
            std::abort();
    }
    return 0;
}
