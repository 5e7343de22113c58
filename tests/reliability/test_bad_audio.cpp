// Malformed recordings written by scripts/make_bad_audio.py: each one is
// refused with sorvane::Error, and the message says what is wrong with the
// file rather than only that it failed.
#include "media/audio_loader.h"
#include "base/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

const std::filesystem::path bad_audio_dir = std::filesystem::path(SORVANE_TEST_DATA_DIR) / "bad_audio";

struct BadFile {
    const char* name;
    const char* says;  // a part of the message that names the fault
};

void PrintTo(const BadFile& file, std::ostream* os) { *os << file.name; }

class BadAudio : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadAudio, IsRefusedWithAMessageThatNamesTheFault)
{
    const BadFile& file = GetParam();
    const std::filesystem::path path = bad_audio_dir / file.name;
    ASSERT_TRUE(std::filesystem::exists(path)) << "run scripts/make_bad_audio.py";
    try {
        const sorvane::LoadedAudio audio = sorvane::load_audio(path);
        FAIL() << "loaded " << audio.samples->size() << " samples at " << audio.sample_rate << " Hz";
    } catch (const sorvane::Error& e) {
        EXPECT_NE(std::string(e.what()).find(file.says), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadAudio,
    ::testing::Values(BadFile{"truncated_header.wav", "cut short"},
                      BadFile{"riff_only.wav", "not a readable audio file"},
                      BadFile{"data_past_end.wav", "cut short"},
                      BadFile{"zero_channels.wav", "0 audio channels"},
                      BadFile{"zero_sample_rate.wav", "sample rate of 0 Hz"},
                      BadFile{"absurd_channels.wav", "65535 audio channels"},
                      BadFile{"zero_bits_per_sample.wav", "not a readable audio file"},
                      BadFile{"short_format_chunk.wav", "cut short"},
                      BadFile{"no_format_chunk.wav", "not a readable audio file"},
                      BadFile{"unknown_format_tag.wav", "not a readable audio file"},
                      BadFile{"nan_samples.wav", "not a finite number (NaN or infinity) at position 2"},
                      BadFile{"infinite_samples.wav", "not a finite number (NaN or infinity) at position 1"},
                      BadFile{"empty_data.wav", "no samples"},
                      BadFile{"empty_file.wav", "not a readable audio file"},
                      BadFile{"chunk_past_end.wav", "its 'INFO' chunk claims 24404324 bytes, but only 38 follow"},
                      BadFile{"text_file.wav", "not a readable audio file"}),
    [](const auto& test) {
        std::string name = test.param.name;
        return name.substr(0, name.find('.'));
    });

// A recording cut short is refused, and says so, rather than played in part:
// the data chunk of data_longer_than_file.wav claims 1 MB but holds the 64
// samples of good_mono.wav, which itself loads.
TEST(BadAudio, RecordingCutShortIsRefused)
{
    try {
        (void)sorvane::load_audio(bad_audio_dir / "data_longer_than_file.wav");
        ADD_FAILURE() << "a recording cut short loaded";
    } catch (const sorvane::Error& e) {
        EXPECT_NE(std::string(e.what()).find("cut short"), std::string::npos) << e.what();
    }
    EXPECT_EQ(sorvane::load_audio(bad_audio_dir / "good_mono.wav").samples->size(), 64u);
}

}  // namespace
