// Undo and redo of H through the Session: each step restores H, its texts
// and its result on the present working signal together, and a step that
// cannot be computed changes nothing, the history included.
#include "session/session.h"

#include "session/undo_history.h"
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

// Drives one Session through applies, presets, keeps, noise, loads and resets, then walks its
// history back and forth and compares what returns with an independently built expectation. The
// fixture leaves two short tones in a temporary directory and loads the 8 kHz one; loading is no
// step, so each test starts with an empty history. expect_applied is the shared check: a second
// Session supplies the expected H, and the present working signal is filtered again for the
// expected result. Calls inside a test depend on their order, since each expects the history left
// by the ones before.
std::vector<double> tone(double freq_hz, int rate, std::size_t frames)
{
    std::vector<double> samples(frames);
    // The phase advances by freq_hz / rate of a turn per frame: 300 / 8000 = 0.0375, so a period
    // takes about 26.7 frames.
    for (std::size_t n = 0; n < frames; ++n)
        samples[n] = 0.5 * std::sin(2 * std::numbers::pi * freq_hz * static_cast<double>(n) / rate);
    return samples;
}

// The texts are moved in without being parsed, so unusable ones reach the Session and fail there,
// as the denominator "[0, 0]" does below.
FilterDesign design(std::string num, std::string den, std::string freq = "1.0")
{
    return {std::move(num), std::move(den), std::move(freq)};
}

// GoogleTest builds a new fixture object for each test, so neither the session nor its history
// carries over from one test to the next.
class SessionHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        using sorvane::testing::write_sound_file;
        tone_8k_ = dir_.file("tone_8k.wav");
        tone_2k_ = dir_.file("tone_2k.wav");
        // Both files last 0.3 s (2400 / 8000 and 600 / 2000), and 300 Hz lies below half of either
        // rate, so neither tone folds.
        write_sound_file(tone_8k_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, tone(300, 8000, 2400));
        write_sound_file(tone_2k_, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2000, 1, tone(300, 2000, 600));
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a session
        // without its recording.
        ASSERT_TRUE(session_.load(tone_8k_).ok());
    }

    // H, its texts and its result are those of `expected`, the result
    // recomputed independently from the present working signal.
    void expect_applied(const FilterDesign& expected, const std::string& where) const
    {
        SCOPED_TRACE(where);
        const SessionState& s = session_.state();
        EXPECT_EQ(s.applied_design, expected);
        EXPECT_EQ(s.typed_design, expected) << "the boxes show the H restored";
        // ASSERT returns from this helper only, before the empty optional is read; the calling
        // test goes on and must not rely on it having stopped.
        ASSERT_TRUE(s.current_filter);
        // The second session holds the clean recording, so it can vouch for H and the design
        // frequency but not for the samples: the session under test may have noise on its signal.
        Session fresh;
        ASSERT_TRUE(fresh.load(s.recording_path).ok());
        ASSERT_TRUE(fresh.apply_filter(expected).ok());
        EXPECT_EQ(s.current_filter, fresh.state().current_filter);
        EXPECT_EQ(s.design_freq_hz, fresh.state().design_freq_hz);
        ASSERT_TRUE(s.filtered_audio);
        // Filtering the present working signal by hand gives the result to expect with or without
        // noise. The buffers are dereferenced because the two were computed separately.
        const SampleBuffer again = apply_filter(*s.current_filter, *s.working_signal, *s.sample_rate, s.design_freq_hz);
        EXPECT_EQ(*s.filtered_audio, *again);
    }

    // Declared before session_, so the directory is destroyed after the session that loaded files
    // from it.
    sorvane::testing::TempDir dir_;
    fs::path tone_8k_;
    fs::path tone_2k_;
    Session session_;
};

const FilterDesign low_pass = design("[1]", "[1, 1]");
const FilterDesign band_stop = design("[1, 0, 1]", "[1, 0.1, 1]");
// Its design frequency of 200 differs from the 1.0 of the other two, so a step that restored the
// texts but not the frequency would show.
const FilterDesign band_pass = design("[1, 0]", "[1, 0.1, 1]", "200");

TEST_F(SessionHistory, UndoAndRedoWalkTheAppliedDesignsBothWays)
{
    EXPECT_FALSE(session_.can_undo()) << "no H applied yet";
    // Asking twice on an empty history gives the same refusal, a warning rather than an error.
    EXPECT_EQ(session_.undo().kind, Outcome::Kind::warning);
    EXPECT_EQ(session_.undo().message, "Nothing to undo.");
    EXPECT_EQ(session_.undo_description(), "");

    for (const FilterDesign* d : {&low_pass, &band_stop, &band_pass})
        ASSERT_TRUE(session_.apply_filter(*d).ok());
    EXPECT_TRUE(session_.can_undo());
    EXPECT_FALSE(session_.can_redo());
    EXPECT_EQ(session_.undo_description(), "Undo apply filter");

    Outcome step = session_.undo();
    ASSERT_TRUE(step.ok()) << step.message;
    EXPECT_TRUE(step.changes.filter);
    EXPECT_TRUE(step.changes.filtered_result);
    EXPECT_TRUE(step.changes.typed_design);
    // Undoing an H leaves the signal and the kept designs alone, and the flags must say so as
    // exactly as they name what did change.
    EXPECT_FALSE(step.changes.working_signal);
    EXPECT_FALSE(step.changes.kept_designs);
    expect_applied(band_stop, "first undo");
    EXPECT_EQ(session_.redo_description(), "Redo apply filter");
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "second undo");

    // Before the first H there was none: the boxes keep its texts, now
    // not applied.
    ASSERT_TRUE(session_.undo().ok());
    // expect_applied cannot be used here: this is the one place in the walk where the typed and
    // the applied texts differ.
    EXPECT_FALSE(session_.state().current_filter);
    EXPECT_FALSE(session_.state().filtered_audio);
    EXPECT_EQ(session_.state().typed_design, low_pass);
    EXPECT_EQ(session_.state().applied_design, FilterDesign{});
    EXPECT_FALSE(session_.can_undo());
    // A copy, so that the refused undo on the next line is measured against the state before it.
    const SessionState before = session_.state();
    EXPECT_EQ(session_.undo().message, "Nothing to undo.");
    EXPECT_EQ(session_.state().filtered_audio, before.filtered_audio);

    ASSERT_TRUE(session_.redo().ok());
    expect_applied(low_pass, "first redo");
    ASSERT_TRUE(session_.redo().ok());
    expect_applied(band_stop, "second redo");
    ASSERT_TRUE(session_.redo().ok());
    expect_applied(band_pass, "third redo (its own design frequency)");
    // Parsed from the text "200"; the H redone just before it was designed at 1.0.
    EXPECT_EQ(session_.state().design_freq_hz, 200.0);
    EXPECT_EQ(session_.redo().message, "Nothing to redo.");
    EXPECT_EQ(session_.redo_description(), "");
}

TEST_F(SessionHistory, NewChangeAfterUndoDropsRedoAndRepeatsTakeNoStep)
{
    ASSERT_TRUE(session_.apply_filter(low_pass).ok());
    ASSERT_TRUE(session_.apply_filter(band_stop).ok());
    ASSERT_TRUE(session_.apply_filter(band_stop).ok());   // the same H again: no step
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "undo skips the repeat");

    // At this point low_pass is applied and band_stop waits to be redone. The new H takes its
    // place, so the history is low_pass, band_pass, and two undos empty it.
    ASSERT_TRUE(session_.apply_filter(band_pass).ok());
    EXPECT_FALSE(session_.can_redo()) << "a new H forgets what could be redone";
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "undo after the new H");
    ASSERT_TRUE(session_.undo().ok());
    EXPECT_FALSE(session_.state().current_filter);
    EXPECT_FALSE(session_.can_undo());
}

TEST_F(SessionHistory, PresetsAndKeptDesignsAreStepsAndFailuresAreNot)
{
    ASSERT_TRUE(session_.apply_filter(low_pass).ok());
    ASSERT_TRUE(session_.load_preset("bandpass", low_pass).ok());
    // Read back from the session, so the test does not depend on the preset's texts. It must
    // differ from low_pass, or loading it would be a repeat and take no step.
    const FilterDesign preset = session_.state().applied_design;
    ASSERT_NE(preset, low_pass);
    EXPECT_EQ(session_.undo_description(), "Undo load preset Task 1c: Band-Pass");

    // A failed application installs no H and takes no step; neither does an
    // edit of the texts.
    EXPECT_EQ(session_.apply_filter(design("[1, 2, 3]", "[0, 0]")).kind, Outcome::Kind::error);
    // 5000 Hz lies beyond 4000 Hz, half the rate of the loaded recording.
    EXPECT_EQ(session_.apply_filter(design("[1]", "[1, 1]", "5000")).kind, Outcome::Kind::error);
    ASSERT_TRUE(session_.edit_design(design("[7]", "[1, 7]")).ok());
    EXPECT_EQ(session_.undo_description(), "Undo load preset Task 1c: Band-Pass");

    // Keeping takes a step although H stays the same. The history is now low_pass, preset, keep,
    // and the next two calls add band_pass and the restore: five steps for the five undos below.
    ASSERT_TRUE(session_.keep_design(band_stop).ok());
    ASSERT_TRUE(session_.apply_filter(band_pass).ok());
    ASSERT_TRUE(session_.restore_design(0).ok());
    expect_applied(band_stop, "restored kept design");
    EXPECT_EQ(session_.undo_description(), "Undo restore design 'H1'");

    ASSERT_TRUE(session_.undo().ok());
    expect_applied(band_pass, "undo the restore");
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(preset, "undo the typed H");
    EXPECT_EQ(session_.undo_description(), "Undo keep design 'H1'");
    ASSERT_TRUE(session_.undo().ok());
    EXPECT_TRUE(session_.kept_designs().empty());
    expect_applied(preset, "undo the keep leaves H");
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "undo the preset");
    ASSERT_TRUE(session_.undo().ok());
    EXPECT_FALSE(session_.can_undo());
}

TEST_F(SessionHistory, UndoOfNoiseRestoresTheDrawAndTheResult)
{
    ASSERT_TRUE(session_.apply_filter(low_pass).ok());
    ASSERT_TRUE(session_.apply_filter(band_stop).ok());
    // Held for comparison at the end of the undos, because adding noise clears the result from the
    // state.
    const SampleBuffer clean_result = session_.state().filtered_audio;
    ASSERT_TRUE(session_.add_noise(NoiseSettings{}, 7).ok());
    ASSERT_FALSE(session_.state().filtered_audio) << "noise clears the result";
    const SampleBuffer first_draw = session_.state().working_signal;
    ASSERT_TRUE(session_.add_noise({NoiseMode::amplitude, -30.0}, 8).ok());
    EXPECT_EQ(session_.undo_description(), "Undo add noise (" + session_.state().noise_info + ")");

    // Back to the first draw, drawn again from its seed.
    Outcome step = session_.undo();
    ASSERT_TRUE(step.ok()) << step.message;
    // filtered_result is not flagged: there was no result under the second noise and there is none
    // under the first, so nothing changed.
    EXPECT_EQ(step.changes, (Changes{.working_signal = true, .noise = true}));
    EXPECT_EQ(session_.state().noise_seed, 7u);
    EXPECT_EQ(*session_.state().working_signal, *first_draw);
    EXPECT_FALSE(session_.state().filtered_audio);

    // Back to the clean signal, and to the result it had.
    step = session_.undo();
    ASSERT_TRUE(step.ok()) << step.message;
    // This time the result goes from absent to present, so its flag joins the other two.
    EXPECT_EQ(step.changes, (Changes{.working_signal = true, .noise = true, .filtered_result = true}));
    EXPECT_FALSE(session_.state().has_noise);
    // Compared without dereferencing: without noise the working signal is the clean recording's
    // own buffer, not a copy with equal samples.
    EXPECT_EQ(session_.state().working_signal, session_.state().clean_recording);
    expect_applied(band_stop, "undo of the first noise");
    EXPECT_EQ(*session_.state().filtered_audio, *clean_result);

    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "then the H before");
    ASSERT_TRUE(session_.redo().ok());
    // The first redo brought back band_stop, this one the noise of seed 7, which clears the result
    // again.
    ASSERT_TRUE(session_.redo().ok());
    EXPECT_EQ(*session_.state().working_signal, *first_draw);
    EXPECT_FALSE(session_.state().filtered_audio);
    ASSERT_TRUE(session_.redo().ok());
    EXPECT_EQ(session_.state().noise_seed, 8u);
    EXPECT_EQ(session_.state().noise_settings, (NoiseSettings{NoiseMode::amplitude, -30.0}));

    // Reset is a step of its own; a reset that changes nothing is none.
    ASSERT_TRUE(session_.reset_to_original().ok());
    EXPECT_EQ(session_.undo_description(), "Undo reset to original");
    // Succeeds but takes no step. If it took one, the single undo after it would end on the clean
    // signal and not on seed 8.
    ASSERT_TRUE(session_.reset_to_original().ok());
    ASSERT_TRUE(session_.undo().ok());
    EXPECT_EQ(session_.state().noise_seed, 8u);
}

TEST_F(SessionHistory, UndoRecomputesOnThePresentWorkingSignal)
{
    ASSERT_TRUE(session_.apply_filter(low_pass).ok());
    ASSERT_TRUE(session_.apply_filter(band_stop).ok());
    ASSERT_TRUE(session_.add_noise(NoiseSettings{}, 7).ok());
    // A new recording is no step, and the noise step it made empty goes.
    ASSERT_TRUE(session_.load(tone_8k_).ok());
    // Three steps were taken, but loading removed the noise that the third stood for, so the apply
    // of band_stop is on top again.
    EXPECT_EQ(session_.undo_description(), "Undo apply filter");

    ASSERT_TRUE(session_.undo().ok());
    expect_applied(low_pass, "undo after the new recording");
    ASSERT_TRUE(session_.add_noise(NoiseSettings{}, 9).ok());
    ASSERT_TRUE(session_.undo().ok());
    ASSERT_TRUE(session_.redo().ok());
    EXPECT_FALSE(session_.state().filtered_audio) << "the noise cleared it as it did";
    ASSERT_TRUE(session_.apply_filter(band_stop).ok());
    expect_applied(band_stop, "applied to the noisy signal");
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
    // Together with the copied state this shows that a failed undo is not counted as a change
    // either.
    const std::uint64_t revision = session_.revision();
    const Outcome failed = session_.undo();
    EXPECT_EQ(failed.kind, Outcome::Kind::error);
    EXPECT_FALSE(failed.message.empty());
    EXPECT_FALSE(failed.changes.any());
    EXPECT_EQ(session_.state().applied_design, before.applied_design);
    EXPECT_EQ(session_.state().filtered_audio, before.filtered_audio);
    EXPECT_EQ(session_.state().design_freq_hz, before.design_freq_hz);
    EXPECT_EQ(session_.revision(), revision);
    EXPECT_TRUE(session_.can_undo()) << "the failed step is still there to undo";
    // The step must not slip over to the redo side when its computation fails, or the retry on the
    // 8 kHz recording would find nothing.
    EXPECT_FALSE(session_.can_redo());

    // Back on a recording where it can be computed, the same undo works.
    ASSERT_TRUE(session_.load(tone_8k_).ok());
    ASSERT_TRUE(session_.undo().ok());
    expect_applied(high, "undo on the 8 kHz recording");
}

TEST_F(SessionHistory, KeepsAHundredSteps)
{
    std::vector<FilterDesign> designs;
    // 106 designs with different denominators, "[1, 1]" to "[1, 106]", so none counts as a repeat
    // and the oldest steps must fall out.
    for (int k = 0; k <= 105; ++k)
        designs.push_back(design("[1]", "[1, " + std::to_string(k + 1) + "]"));
    for (const FilterDesign& d : designs)
        ASSERT_TRUE(session_.apply_filter(d).ok());
    int undone = 0;
    while (session_.can_undo()) {
        // The assertion also ends the loop: a failed undo leaves can_undo() true, and the loop
        // would not finish.
        ASSERT_TRUE(session_.undo().ok());
        ++undone;
    }
    EXPECT_EQ(undone, static_cast<int>(UndoHistory<WorkRecord>::default_capacity));
    // With a capacity of 100 the index is 106 - 1 - 100 = 5, the design "[1, 6]". The capacity
    // must stay below the 106 applies for this to hold.
    expect_applied(designs[designs.size() - 1 - UndoHistory<WorkRecord>::default_capacity], "oldest kept step");
}

// Keep, rename and remove, undone and redone: names, colours and results
// come back as they were; a design removed and brought back has its result
// on the working signal of the moment.
TEST_F(SessionHistory, KeptDesignsComeBackWithTheirNamesColoursAndResults)
{
    ASSERT_TRUE(session_.keep_design(low_pass).ok());
    ASSERT_TRUE(session_.keep_design(band_stop, "notch 2").ok());
    // The second design was given its own name, so the default here is 'H2', not 'H3'.
    ASSERT_TRUE(session_.keep_design(band_pass).ok());
    ASSERT_TRUE(session_.rename_design(2, "peak").ok());
    EXPECT_EQ(session_.undo_description(), "Undo rename design 'H2' to 'peak'");
    const std::vector<KeptDesign> three = session_.kept_designs();

    ASSERT_TRUE(session_.remove_design(1).ok());
    EXPECT_EQ(session_.undo_description(), "Undo remove design 'notch 2'");
    ASSERT_EQ(session_.kept_designs().size(), 2u);
    // 'peak' moved from index 2 to 1, yet its colour is still 2: colour does not follow the
    // position in the list.
    EXPECT_EQ(session_.kept_designs()[1].colour, 2u) << "the others keep their colours";

    Outcome step = session_.undo();
    ASSERT_TRUE(step.ok()) << step.message;
    EXPECT_EQ(step.changes, Changes{.kept_designs = true});
    ASSERT_EQ(session_.kept_designs().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(session_.kept_designs()[i].name, three[i].name);
        EXPECT_EQ(session_.kept_designs()[i].colour, three[i].colour);
        EXPECT_EQ(*session_.kept_designs()[i].filtered_audio, *three[i].filtered_audio);
    }
    ASSERT_TRUE(session_.undo().ok());
    EXPECT_EQ(session_.kept_designs()[2].name, "H2");
    ASSERT_TRUE(session_.redo().ok());
    EXPECT_EQ(session_.kept_designs()[2].name, "peak");

    // Removed, then noise, then the removal undone: the result is that of
    // the noisy signal.
    ASSERT_TRUE(session_.redo().ok());
    // The redo above removed 'notch 2' again, which leaves H1 and 'peak' in the list when the
    // noise arrives.
    ASSERT_TRUE(session_.add_noise(NoiseSettings{}, 3).ok());
    ASSERT_TRUE(session_.remove_design(0).ok());
    ASSERT_TRUE(session_.undo().ok());
    ASSERT_EQ(session_.kept_designs().size(), 2u);
    // A reference into the session's list, good here because nothing changes the session after it
    // is taken.
    const KeptDesign& back = session_.kept_designs()[0];
    EXPECT_EQ(back.name, "H1");
    const SampleBuffer expected =
        apply_filter(back.filter, *session_.state().working_signal, *session_.state().sample_rate, back.design_freq_hz);
    EXPECT_EQ(*back.filtered_audio, *expected);
}

}  // namespace
}  // namespace sorvane
