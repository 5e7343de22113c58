// The long loops with a Progress: the same results as without one, every
// sample counted, and a cancellation that stops them part-way without a
// trace (a file being written keeps its earlier contents).
#include "dsp/filter_application.h"
#include "media/audio_loader.h"
#include "media/noise.h"
#include "media/wav_writer.h"

#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// Two sines whose amplitudes add up to 0.7, so the signal never reaches full scale and is not
// clipped when written as 16-bit samples.
Samples test_signal(std::size_t n)
{
    Samples x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000) +
                                  0.2 * std::sin(static_cast<double>(i) * 0.37));
    return x;
}

std::string bytes_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a long mono signal and a stereo file made from it. The members are public
// because the loops read them through a const LongLoops&, which a test derived from the fixture
// could not do with protected ones.
class LongLoops : public ::testing::Test {
public:
    void SetUp() override
    {
        signal_ = test_signal(200000);
        stereo_ = dir_.file("stereo.wav");
        std::vector<double> frames;
        // The right channel is -0.5 times the left, so the mono mean is 0.25 of the left:
        // different from either channel, yet not silent.
        for (const float v : signal_) {
            frames.push_back(v);
            frames.push_back(-0.5 * v);
        }
        sorvane::testing::write_sound_file(stereo_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, frames);
    }

    sorvane::testing::TempDir dir_;
    Samples signal_;
    fs::path stereo_;
};

// One loop, run with a progress and compared with the run without one.
struct Loop {
    const char* name;
    // Runs the loop; returns its result as bytes to compare.
    std::function<std::string(const LongLoops&, Progress*)> run;
};

TEST_F(LongLoops, SameResultWithProgressAndEverySampleCounted)
{
    const AnalogFilter h{{1.0, 0.0, 1.0}, {1.0, 0.1, 1.0}};
    const fs::path out = dir_.file("out.wav");
    // Comparing raw bytes demands bit-for-bit equal samples, with no tolerance.
    const auto as_bytes = [](const Samples& s) {
        return std::string(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(float));
    };
    // The noise entry seeds a new generator on each run; a shared one would draw different numbers
    // the second time. The write entry reads its file back at once, since both runs write to the
    // same path.
    const Loop loops[] = {
        {"load", [&](const LongLoops& t, Progress* p) { return as_bytes(*load_audio(t.stereo_, p).samples); }},
        {"noise",
         [&](const LongLoops& t, Progress* p) {
             std::mt19937_64 rng(3);
             return as_bytes(add_noise(t.signal_, mean_power(t.signal_), {NoiseMode::snr, 10}, rng, p).samples);
         }},
        {"filter",
         [&](const LongLoops& t, Progress* p) {
             return as_bytes(*apply_filter_scaled(h, t.signal_, 48000, 1.0, p).samples);
         }},
        {"write",
         [&](const LongLoops& t, Progress* p) {
             write_wav16(out, 48000, t.signal_, p);
             return bytes_of(out);
         }},
    };
    for (const Loop& loop : loops) {
        const std::string without = loop.run(*this, nullptr);
        std::size_t reports = 0;
        Progress progress([&reports](const Progress&) { ++reports; });
        const std::string with = loop.run(*this, &progress);
        EXPECT_EQ(with, without) << loop.name << ": the result changed with a progress";
        // Exactly 1.0, so a loop that leaves out its last partial block fails.
        EXPECT_EQ(progress.fraction(), 1.0) << loop.name;
        // Told block by block: more than a start and an end, far fewer
        // than once a sample.
        EXPECT_GE(reports, 3u) << loop.name;
        // At most 200000 / 1000 = 200 reports for the whole signal.
        EXPECT_LE(reports, signal_.size() / 1000) << loop.name;
    }
}

TEST_F(LongLoops, CancelledPartWayStopsAndLeavesTheEarlierFile)
{
    const fs::path out = dir_.file("kept.wav");
    // The earlier file differs from the cancelled one in rate, length and level, so even a partial
    // overwrite changes its bytes.
    write_wav16(out, 8000, Samples(100, 0.25f));
    const std::string earlier = bytes_of(out);
    const AnalogFilter h{{1.0}, {1.0, 1.0}};

    const struct {
        const char* name;
        std::function<void(const LongLoops&, Progress*)> run;
    } loops[] = {
        {"load", [](const LongLoops& t, Progress* p) { (void)load_audio(t.stereo_, p); }},
        {"noise",
         [](const LongLoops& t, Progress* p) {
             std::mt19937_64 rng(3);
             (void)add_noise(t.signal_, 0.1, {NoiseMode::snr, 10}, rng, p);
         }},
        {"filter", [&](const LongLoops& t, Progress* p) { (void)apply_filter_scaled(h, t.signal_, 48000, 1.0, p); }},
        {"write", [&](const LongLoops& t, Progress* p) { write_wav16(out, 48000, t.signal_, p); }},
    };
    // Each loop gets a Progress of its own, as a cancelled one cannot serve the next.
    for (const auto& loop : loops) {
        // Cancelled on the second report, after some of the work was done.
        double stopped_at = -1.0;
        // The callback sees its Progress only as const, so it cancels through this pointer, which
        // can be set only once the object exists.
        Progress* self = nullptr;
        std::size_t reports = 0;
        Progress progress([&](const Progress& p) {
            if (++reports == 2) {
                stopped_at = p.fraction();
                self->cancel();
            }
        });
        self = &progress;
        EXPECT_THROW(loop.run(*this, &progress), Cancelled) << loop.name;
        // stopped_at starts at -1, so this also fails if no second report ever came.
        EXPECT_GT(stopped_at, 0.0) << loop.name;
        EXPECT_LT(stopped_at, 1.0) << loop.name << ": cancelled only when the work was done";
    }
    EXPECT_EQ(bytes_of(out), earlier) << "a cancelled save harmed the earlier file";
    // A cancelled write must also clear away any .tmp file it made in the directory.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        EXPECT_EQ(entry.path().extension() == ".tmp", false) << entry.path() << " left behind";
}

}  // namespace
}  // namespace sorvane
