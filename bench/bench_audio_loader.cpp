// Loading a three-minute 44.1 kHz stereo 16-bit WAV (about 31 MB) into the
// normalised mono working signal. Target: under 150 ms.
#include "media/audio_loader.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <vector>

namespace {

// Only the file's existence is checked, so after changing the rate, length or tones, delete the
// old file or it will still be the one measured.
std::filesystem::path make_recording()
{
    const auto path = std::filesystem::temp_directory_path() / "sorvane-bench-3min-stereo.wav";
    if (std::filesystem::exists(path))
        return path;
    constexpr int rate = 44100;
    constexpr std::size_t frames = 180u * rate;
    // Left and right samples alternate: 7,938,000 frames give 15,876,000 shorts, or 31,752,000
    // bytes.
    std::vector<short> data(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        data[2 * i] = static_cast<short>(12000 * std::sin(2 * M_PI * 440 * t));
        data[2 * i + 1] = static_cast<short>(9000 * std::sin(2 * M_PI * 660 * t));
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // The count is in frames, not shorts; passing data.size() would read past the buffer's end.
    sf_writef_short(file, data.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
}

void BM_LoadThreeMinuteStereoWav(benchmark::State& state)
{
    // Runs before the timed loop, so synthesising and writing the file never count towards the
    // result.
    const auto path = make_recording();
    for (auto _ : state) {
        auto loaded = sorvane::load_audio(path);
        benchmark::DoNotOptimize(loaded.samples->data());
    }
}
BENCHMARK(BM_LoadThreeMinuteStereoWav)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
