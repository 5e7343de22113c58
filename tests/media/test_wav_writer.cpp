#include "media/audio_loader.h"
#include "media/wav_writer.h"
#include "base/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t u32_at(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t u16_at(const std::vector<unsigned char>& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// A fresh, empty folder for one test.
fs::path fresh_folder(const std::string& name)
{
    const fs::path folder = fs::path(::testing::TempDir()) / ("sorvane_wav_" + name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(WavWriter, SampleConversionTruncatesTowardZeroAndClamps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        std::int16_t expected;
    };
    const Case cases[] = {
        {0.95f, 31128}, {-0.95f, -31128}, {0.5f, 16383}, {-0.5f, -16383}, // 16383.5 is truncated
        {1.0f, 32767},  {-1.0f, -32767},  {0.0f, 0},     {1e-5f, 0},      {-0.99999f, -32766},
        {1.5f, 32767},  {-7.0f, -32767},  {inf, 32767},  {-inf, -32767},  {nan, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_pcm16(c.value), c.expected) << "value " << c.value;
}

TEST(WavWriter, HeaderIsTheCanonical44BytePcmHeader)
{
    const std::vector<float> samples = {0.95f, -0.95f, 0.5f};
    const auto bytes = encode_wav16(44100, samples);
    ASSERT_EQ(bytes.size(), 44u + 6u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(bytes, 4), 36u + 6u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(bytes, 16), 16u);
    EXPECT_EQ(u16_at(bytes, 20), 1u);      // PCM
    EXPECT_EQ(u16_at(bytes, 22), 1u);      // mono
    EXPECT_EQ(u32_at(bytes, 24), 44100u);  // sample rate
    EXPECT_EQ(u32_at(bytes, 28), 88200u);  // byte rate
    EXPECT_EQ(u16_at(bytes, 32), 2u);      // block align
    EXPECT_EQ(u16_at(bytes, 34), 16u);     // bits per sample
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    EXPECT_EQ(u32_at(bytes, 40), 6u);
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(bytes, 44)), 31128);
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(bytes, 46)), -31128);
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(bytes, 48)), 16383);
}

TEST(WavWriter, RejectsWhatTheHeaderCannotHold)
{
    EXPECT_THROW((void)encode_wav16(0, std::vector<float>{0.1f}), Error);
    // One sample more than the 32-bit size fields can count. The encoder
    // checks the length before it reads any sample, so the span's extent is
    // never dereferenced.
    const float one = 0.0f;
    const std::size_t too_many = (std::size_t{0xFFFFFFFF} - 36) / 2 + 1;
    try {
        (void)encode_wav16(8000, std::span<const float>(&one, too_many));
        ADD_FAILURE() << "no error for " << too_many << " samples";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("too long"), std::string::npos) << e.what();
    }
}

TEST(WavWriter, WritesAFileTheLoaderReadsBack)
{
    const fs::path folder = fresh_folder("roundtrip");
    const fs::path path = folder / "out.wav";
    const std::vector<float> samples = {0.95f, -0.5f, 0.25f, 0.0f};
    write_wav16(path, 8000, samples);
    EXPECT_EQ(read_bytes(path), encode_wav16(8000, samples));
    const LoadedAudio loaded = load_audio(path);
    EXPECT_EQ(loaded.sample_rate, 8000);
    ASSERT_EQ(loaded.samples->size(), samples.size());
    // The loader rescales to a peak of 0.95: 31128/32768 maps back to 0.95.
    EXPECT_NEAR((*loaded.samples)[1], -0.5f, 1e-4f);
    // Writing again replaces the file, leaving nothing else in the folder.
    write_wav16(path, 16000, std::vector<float>{0.1f});
    EXPECT_EQ(read_bytes(path), encode_wav16(16000, std::vector<float>{0.1f}));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The file is written in blocks of samples; block edges (a full last
// block, a partial one) leave no trace in its bytes, and every sample, the
// special ones included, is to_pcm16 of its value wherever it falls.
TEST(WavWriter, ASignalOfManyBlocksIsWrittenAsOneFile)
{
    const fs::path folder = fresh_folder("blocks");
    const float special[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), 1.5f, -7.0f, -0.99999f, 0.5f, -0.5f, 1e-5f};
    for (const std::size_t n : {std::size_t{32768}, std::size_t{100001}}) {
        std::vector<float> samples(n);
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = i % 5 == 0 ? special[(i / 5) % std::size(special)]
                                    : std::sin(0.001f * static_cast<float>(i)) * (i % 7 == 0 ? 1.2f : 0.9f);
        const fs::path path = folder / ("many_" + std::to_string(n) + ".wav");
        write_wav16(path, 22050, samples);
        const auto bytes = read_bytes(path);
        EXPECT_EQ(bytes, encode_wav16(22050, samples)) << n << " samples";
        ASSERT_EQ(bytes.size(), 44 + 2 * n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(static_cast<std::int16_t>(u16_at(bytes, 44 + 2 * i)), to_pcm16(samples[i])) << "sample " << i;
    }
}

TEST(WavWriter, AFailedWriteLeavesTheFolderAsItWas)
{
    const fs::path folder = fresh_folder("failure");
    const fs::path existing = folder / "keep.wav";
    write_wav16(existing, 8000, std::vector<float>{0.5f, 0.25f});
    const auto before = read_bytes(existing);

    // The target is a folder: the final rename fails after the data is written.
    fs::create_directory(folder / "taken.wav");
    EXPECT_THROW(write_wav16(folder / "taken.wav", 8000, std::vector<float>{0.1f}), Error);
    EXPECT_TRUE(fs::is_directory(folder / "taken.wav"));
    // The target folder does not exist.
    EXPECT_THROW(write_wav16(folder / "missing" / "x.wav", 8000, std::vector<float>{0.1f}), Error);
    // Too long: refused before anything is created, the old file untouched.
    const float one = 0.0f;
    EXPECT_THROW(write_wav16(existing, 8000, std::span<const float>(&one, std::size_t{0x80000000})), Error);

    EXPECT_EQ(read_bytes(existing), before);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"keep.wav", "taken.wav"})) << "a temporary file was left";
}

}  // namespace
}  // namespace sorvane
