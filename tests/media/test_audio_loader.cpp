/*
 * Writes small sound files into a temporary directory, reads them back with load_audio and
 * compares the samples or the error message with values worked out by hand. Ordinary files come
 * from the fixture's writers, while write_raw_wav builds those whose header or data must be odd.
 * The expected samples follow one rule: channels are averaged to mono, then the whole signal is
 * scaled until its largest magnitude is 0.95, with silence left at zero. Each test makes its own
 * TempDir, so none depends on files left by another.
 */
#include "media/audio_loader.h"
#include "base/error.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <fstream>
#include <limits>

namespace sorvane {
namespace {

using testing::TempDir;

// Returns a copy, since the LoadedAudio that holds the samples is a temporary that ends with the
// statement.
std::vector<float> load_samples(const std::filesystem::path& path)
{
    return *load_audio(path).samples;
}

// A canonical 44-byte PCM header followed by raw bytes, for files libsndfile
// would refuse to write.
void write_raw_wav(const std::filesystem::path& path, std::uint32_t sample_rate,
                   std::uint16_t channels, std::uint16_t bits, const std::string& data,
                   std::uint16_t format_tag = 1)
{
    std::ofstream out(path, std::ios::binary);
    // Numbers go out in the machine's own byte order. WAV is little-endian, so the helper needs a
    // little-endian host.
    auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // Bytes in one frame across all channels: mono 16-bit gives 1 * 16 / 8 = 2, mono 32-bit float
    // gives 4.
    const auto block = static_cast<std::uint16_t>(channels * bits / 8);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes of tag and size: 44 - 8 = 36 header bytes, plus the
    // data.
    u32(static_cast<std::uint32_t>(36 + data.size()));
    out.write("WAVEfmt ", 8);
    // Length of the format fields that follow: 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes. The order of
    // these writes is the file layout.
    u32(16);
    // 1 stands for integer PCM, 3 for IEEE float.
    u16(format_tag);
    u16(channels);
    u32(sample_rate);
    u32(sample_rate * block);
    u16(block);
    u16(bits);
    out.write("data", 4);
    u32(static_cast<std::uint32_t>(data.size()));
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// 16384 / 32768 = 0.5 is the peak, so the factor is 0.95 / 0.5 = 1.9 and -8192, read as -0.25,
// becomes -0.475.
TEST(AudioLoader, Mono16BitIsScaledThenNormalisedToPeak095)
{
    TempDir dir;
    testing::write_pcm16(dir.file("a.wav"), 8000, 1, {16384, -8192, 0});
    const LoadedAudio loaded = load_audio(dir.file("a.wav"));
    EXPECT_EQ(loaded.sample_rate, 8000);
    ASSERT_EQ(loaded.samples->size(), 3u);
    EXPECT_FLOAT_EQ((*loaded.samples)[0], 0.95f);
    EXPECT_FLOAT_EQ((*loaded.samples)[1], -0.475f);
    EXPECT_FLOAT_EQ((*loaded.samples)[2], 0.0f);
}

TEST(AudioLoader, StereoIsAveragedToMono)
{
    TempDir dir;
    // Left: +half, -half of full scale; right: silent.
    testing::write_pcm16(dir.file("s.wav"), 44100, 2, {16384, 0, -16384, 0});
    const auto samples = load_samples(dir.file("s.wav"));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_FLOAT_EQ(samples[0], 0.95f);
    EXPECT_FLOAT_EQ(samples[1], -0.95f);
}

TEST(AudioLoader, EveryFormatGivesTheSameWorkingSignal)
{
    // A waveform exactly representable at 8 bits, so every width stores it
    // without rounding.
    const std::vector<double> wave = {0.5, -0.25, 0.0, 0.75, -0.5, 0.125};
    struct Format {
        const char* name;
        int format;
    };
    const Format formats[] = {
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},   {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},  {"s32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32},
        {"f32.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},   {"f64.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE},
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},  {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    TempDir dir;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        testing::write_sound_file(dir.file(f.name), f.format, 22050, 1, wave);
        const auto samples = load_samples(dir.file(f.name));
        ASSERT_EQ(samples.size(), wave.size());
        // The peak of the wave is 0.75, so the first sample should come back as 0.5 / 0.75 * 0.95
        // = 0.6333 from every format.
        for (std::size_t i = 0; i < wave.size(); ++i)
            EXPECT_NEAR(samples[i], wave[i] / 0.75 * 0.95, 1e-6) << "sample " << i;
    }
}

// Many channels are averaged block by block; with the most channels a file
// may have, a block holds few frames, and a recording of a few hundred
// frames spans several blocks and a partial last one.
TEST(AudioLoader, ManyChannelsAreAveragedAcrossBlocks)
{
    constexpr int channels = 1024;
    constexpr std::size_t frames = 200;
    std::vector<double> interleaved;
    std::vector<double> expected;
    for (std::size_t f = 0; f < frames; ++f) {
        // Levels run from -3/8 to 3/8 and repeat every 7 frames, so a frame lost or doubled at a
        // block's edge shows up in those after it. The cast to int comes before the subtraction
        // because f % 7 is unsigned and would wrap below 3.
        const double level = static_cast<double>(static_cast<int>(f % 7) - 3) / 8.0;
        expected.push_back(level / (3.0 / 8.0) * 0.95);
        // Half the channels lie 1/16 above the level and half below, so only the mean over all
        // 1024 gives the level back. The largest value, 3/8 + 1/16 = 0.4375, stays in range and is
        // exact in 16 bits.
        for (int c = 0; c < channels; ++c)
            interleaved.push_back(level + (c % 2 == 0 ? 1.0 : -1.0) / 16.0);
    }
    TempDir dir;
    testing::write_sound_file(dir.file("many.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, channels, interleaved);
    const auto samples = load_samples(dir.file("many.wav"));
    ASSERT_EQ(samples.size(), frames);
    for (std::size_t f = 0; f < frames; ++f)
        ASSERT_NEAR(samples[f], expected[f], 1e-6) << "frame " << f;
}

// A header may claim far more frames than the file holds (here a FLAC
// stream header claiming 2^36 - 1 frames, 256 GB of samples): the loader
// reads what is there rather than setting aside memory for the claim.
TEST(AudioLoader, AHeaderClaimingBillionsOfFramesGetsWhatTheFileHolds)
{
    const std::vector<double> wave = {0.5, -0.25, 0.0, 0.75, -0.5, 0.125};
    TempDir dir;
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        std::vector<double> interleaved;
        // Every channel carries the same value, so averaging leaves the wave as it was.
        for (double v : wave)
            interleaved.insert(interleaved.end(), static_cast<std::size_t>(channels), v);
        const std::filesystem::path path = dir.file("claims.flac");
        testing::write_sound_file(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, channels, interleaved);
        // Opening for both reading and writing keeps the contents; writing alone would empty the
        // file.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        // "fLaC", a block header, then in STREAMINFO the 36-bit total sample
        // count: the low 4 bits of byte 21 and bytes 22 to 25.
        char count[5];
        file.seekg(21);
        file.read(count, 5);
        // Only the low 4 bits are set: the high 4 belong to the sample width, and changing them
        // would spoil the header in another way.
        count[0] = static_cast<char>(count[0] | 0x0f);
        std::memset(count + 1, 0xff, 4);
        // The read moved the position to 26, and a file stream needs a seek between reading and
        // writing.
        file.seekp(21);
        file.write(count, 5);
        // Closing flushes the patched bytes, so the loader sees them.
        file.close();

        const auto samples = load_samples(path);
        ASSERT_EQ(samples.size(), wave.size());
        EXPECT_NEAR(samples[3], 0.95, 1e-6);
    }
}

// Vorbis is lossy, so single samples are not compared, only a rough length and the peak. The peak
// is exact because scaling comes after decoding.
TEST(AudioLoader, OggVorbisLoads)
{
    TempDir dir;
    std::vector<double> tone(8000);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.5 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 8000.0);
    testing::write_sound_file(dir.file("t.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1, tone);
    const auto samples = load_samples(dir.file("t.ogg"));
    EXPECT_GT(samples.size(), 7000u);
    float peak = 0;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    EXPECT_FLOAT_EQ(peak, 0.95f);
}

// A peak of 0 gives no factor to scale by; dividing by it would turn the samples into NaN, which
// fails the comparison with 0.
TEST(AudioLoader, SilenceStaysSilent)
{
    TempDir dir;
    testing::write_pcm16(dir.file("z.wav"), 8000, 1, std::vector<std::int16_t>(100, 0));
    const auto samples = load_samples(dir.file("z.wav"));
    ASSERT_EQ(samples.size(), 100u);
    for (float v : samples)
        EXPECT_EQ(v, 0.0f);
}

// One file the loader must refuse: make creates it at the given path, and message_part must occur
// somewhere in the error text.
struct BadFile {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    const char* message_part;
};

TEST(AudioLoader, BadFilesFailWithAMessageThatSaysWhatIsWrong)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto float_bytes = [](std::vector<float> v) {
        return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
    };
    // Each file has one thing wrong. The zero-rate file holds 8 data bytes, so it is not refused
    // as empty; the truncated header is written with its length, 14, because it contains zero
    // bytes; the looping link names itself by file name, which resolves in its own directory.
    const BadFile cases[] = {
        {"missing.wav", [](const auto&) {}, "does not exist"},
        {"text.wav", [](const auto& p) { std::ofstream(p) << "this is not audio\n"; },
         "not a readable audio file"},
        {"empty.wav", [](const auto& p) { write_raw_wav(p, 8000, 1, 16, ""); }, "no samples"},
        {"rate0.wav", [](const auto& p) { write_raw_wav(p, 0, 1, 16, std::string(8, '\1')); },
         "sample rate"},
        {"nan.wav", [&](const auto& p) { write_raw_wav(p, 8000, 1, 32, float_bytes({0.1f, nan}), 3); },
         "not a finite number"},
        {"inf.wav", [&](const auto& p) { write_raw_wav(p, 8000, 1, 32, float_bytes({inf, 0.1f}), 3); },
         "not a finite number"},
        {"truncated.wav", [](const auto& p) { std::ofstream(p, std::ios::binary).write("RIFF\x10\0\0\0WAVEfm", 14); },
         "not a readable audio file"},
        // Refused without being opened: reading would wait for a writer or
        // never end.
        {"pipe.wav", [](const auto& p) { ::mkfifo(p.c_str(), 0600); }, "pipe.wav is a named pipe (FIFO), not an audio file"},
        {"zero.wav", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, "zero.wav is a device"},
        {"loop.wav", [](const auto& p) { std::filesystem::create_symlink(p.filename(), p); },
         "loop.wav is a loop of symbolic links"},
    };
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.wav"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(dir.file(c.name));
        try {
            (void)load_audio(dir.file(c.name));
            // Records the failure and goes on, so the remaining cases still run.
            ADD_FAILURE() << "loaded a bad file";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    // A folder has to exist beforehand and is checked for the type of the error only, not its
    // wording.
    EXPECT_THROW((void)load_audio(dir.file("folder.wav")), Error);
}

}  // namespace
}  // namespace sorvane
