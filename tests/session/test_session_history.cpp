// Undo and redo of H through the Session: each step restores H, its texts
// and its result on the present working signal together, and a step that
// cannot be computed changes nothing, the history included.
#include "session/session.h"

#include "session/design_history.h"
#include "dsp/filter_application.h"
#include "dsp/presets.h"

#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

std::vector<double> tone(double freq_hz, int rate, std::size_t frames)
{
    std::vector<double> samples(frames);
    for (std::size_t n = 0; n < frames; ++n)
        samples[n] = 0.5 * std::sin(2 * std::numbers::pi * freq_hz * static_cast<double>(n) / rate);
    return samples;
}

FilterDesign design(std::string num, std::string den, std::string freq = "1.0")
{
    return {std::move(num), std::move(den), std::move(freq)};
}

class SessionHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        using sorvane::testing::write_sound_file;
        tone_8k_ = dir_.file("tone_8k.wav");
        tone_2k_ = dir_.file("tone_2k.wav");
        write_sound_file(tone_8k_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, tone(300, 8000, 2400));
        write_sound_file(tone_2k_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2000, 1, tone(300, 2000, 600));
        ASSERT_TRUE(session_.load(tone_8k_).ok());
    }

    // H, its texts and its result are those of `expected`, the result
    // recomputed independently from the present working signal.
    void expect_applied(const FilterDesign& expected, const std::string& where) const
    {
        SCOPED_TRACE(where);
        const SessionState& s = session_.state();
        EXPECT_EQ(s.design, expected);
        ASSERT_TRUE(s.current_filter);
        Session fresh;
        ASSERT_TRUE(fresh.load(s.recording_path).ok());
        ASSERT_TRUE(fresh.apply_filter(expected).ok());
        EXPECT_EQ(s.current_filter->num, fresh.state().current_filter->num);
        EXPECT_EQ(s.current_filter->den, fresh.state().current_filter->den);
        EXPECT_EQ(s.design_freq_hz, fresh.state().design_freq_hz);
        ASSERT_TRUE(s.filtered_audio);
        const SampleBuffer again = apply_filter(*s.current_filter, *s.original_audio, *s.sample_rate, s.design_freq_hz);
        EXPECT_EQ(*s.filtered_audio, *again);
    }

    sorvane::testing::TempDir dir_;
    fs::path tone_8k_;
    fs::path tone_2k_;
    Session session_;
};

const FilterDesign low_pass = design("[1]", "[1, 1]");
const FilterDesign band_stop = design("[1, 0, 1]", "[1, 0.1, 1]");
const FilterDesign band_pass = design("[1, 0]", "[1, 0.1, 1]", "200");

TEST_F(SessionHistory, UndoAndRedoWalkTheAppliedDesignsBothWays)
{
    EXPECT_FALSE(session_.can_undo()) << "no H applied yet";
    EXPECT_EQ(session_.undo().kind, Outcome::Kind::warning);
    EXPECT_EQ(session_.undo().message, "Nothing to undo.");

    for (const FilterDesign* d : {&low_pass, &band_stop, &band_pass})
        ASSERT_TRUE(session_.apply_filter(*d).ok());
    EXPECT_TRUE(session_.can_undo());
    EXPECT_FALSE(session_.can_redo());

    Outcome step = session_.undo();
    ASSERT_TRUE(step.ok()) << step.message;
    EXPECT_TRUE(step.changes.filter);
    EXPECT_TRUE(step.changes.filtered_result);
    EXPECT_FALSE(step.changes.working_signal);
    expect_applied(band_stop, "first undo");
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "second undo");
    EXPECT_FALSE(session_.can_undo()) << "the first H applied has nothing before it";
    const SessionState before = session_.state();
    EXPECT_EQ(session_.undo().message, "Nothing to undo.");
    EXPECT_EQ(session_.state().filtered_audio, before.filtered_audio);

    ASSERT_TRUE(session_.redo().ok());
    expect_applied(band_stop, "first redo");
    ASSERT_TRUE(session_.redo().ok());
    expect_applied(band_pass, "second redo (its own design frequency)");
    EXPECT_EQ(session_.state().design_freq_hz, 200.0);
    EXPECT_EQ(session_.redo().message, "Nothing to redo.");
}

TEST_F(SessionHistory, NewChangeAfterUndoDropsRedoAndRepeatsTakeNoStep)
{
    ASSERT_TRUE(session_.apply_filter(low_pass).ok());
    ASSERT_TRUE(session_.apply_filter(band_stop).ok());
    ASSERT_TRUE(session_.apply_filter(band_stop).ok());   // the same H again: no step
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "undo skips the repeat");
    EXPECT_FALSE(session_.can_undo());

    ASSERT_TRUE(session_.apply_filter(band_pass).ok());
    EXPECT_FALSE(session_.can_redo()) << "a new H forgets what could be redone";
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "undo after the new H");
}

TEST_F(SessionHistory, PresetsAndKeptDesignsAreStepsAndFailuresAreNot)
{
    ASSERT_TRUE(session_.apply_filter(low_pass).ok());
    ASSERT_TRUE(session_.load_preset("bandpass", low_pass).ok());
    const FilterDesign preset = session_.state().design;
    ASSERT_NE(preset, low_pass);

    // A failed application installs no H and takes no step.
    EXPECT_EQ(session_.apply_filter(design("[1, 2, 3]", "[0, 0]")).kind, Outcome::Kind::error);
    EXPECT_EQ(session_.apply_filter(design("[1]", "[1, 1]", "5000")).kind, Outcome::Kind::error);

    ASSERT_TRUE(session_.keep_design(band_stop).ok());
    ASSERT_TRUE(session_.apply_filter(band_pass).ok());
    ASSERT_TRUE(session_.restore_design(0).ok());
    expect_applied(band_stop, "restored kept design");

    ASSERT_TRUE(session_.undo().ok());
    expect_applied(band_pass, "undo the restore");
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(preset, "undo the typed H");
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "undo the preset");
    EXPECT_FALSE(session_.can_undo());
}

TEST_F(SessionHistory, UndoRecomputesOnThePresentWorkingSignal)
{
    ASSERT_TRUE(session_.apply_filter(low_pass).ok());
    ASSERT_TRUE(session_.apply_filter(band_stop).ok());
    ASSERT_TRUE(session_.add_noise(NoiseSettings{}, 7).ok());
    ASSERT_FALSE(session_.state().filtered_audio) << "noise clears the result";

    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "undo after noise");
    ASSERT_TRUE(session_.redo().ok());
    expect_applied(band_stop, "redo filters the noisy signal");
    EXPECT_TRUE(session_.state().has_noise);
}

TEST_F(SessionHistory, StepThatCannotBeComputedChangesNothing)
{
    // 1500 Hz pre-warp is fine at 8 kHz, beyond half of a 2 kHz rate.
    const FilterDesign high = design("[1]", "[1, 1]", "1500");
    ASSERT_TRUE(session_.apply_filter(high).ok());
    ASSERT_TRUE(session_.apply_filter(band_stop).ok());
    ASSERT_TRUE(session_.load(tone_2k_).ok());

    const SessionState before = session_.state();
    const Outcome failed = session_.undo();
    EXPECT_EQ(failed.kind, Outcome::Kind::error);
    EXPECT_FALSE(failed.message.empty());
    EXPECT_FALSE(failed.changes.any());
    EXPECT_EQ(session_.state().design, before.design);
    EXPECT_EQ(session_.state().filtered_audio, before.filtered_audio);
    EXPECT_EQ(session_.state().design_freq_hz, before.design_freq_hz);
    EXPECT_TRUE(session_.can_undo()) << "the failed step is still there to undo";
    EXPECT_FALSE(session_.can_redo());

    // Back on a recording where it can be computed, the same undo works.
    ASSERT_TRUE(session_.load(tone_8k_).ok());
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(high, "undo on the 8 kHz recording");
}

TEST_F(SessionHistory, KeepsAHundredSteps)
{
    std::vector<FilterDesign> designs;
    for (int k = 0; k <= 105; ++k)
        designs.push_back(design("[1]", "[1, " + std::to_string(k + 1) + "]"));
    for (const FilterDesign& d : designs)
        ASSERT_TRUE(session_.apply_filter(d).ok());
    int undone = 0;
    while (session_.can_undo()) {
        ASSERT_TRUE(session_.undo().ok());
        ++undone;
    }
    EXPECT_EQ(undone, static_cast<int>(DesignHistory::default_capacity));
    expect_applied(designs[designs.size() - 1 - DesignHistory::default_capacity], "oldest kept step");
}

}  // namespace
}  // namespace sorvane
