// The Session driven through sequences of changes, as the window and the
// command line make them. After every step the documented invariants hold,
// a failed or refused change leaves the state exactly as it was, and
// `changes` names exactly the parts that differ.
#include "session/session.h"

#include "session/project.h"

#include "media/noise.h"
#include "dsp/coefficient_parser.h"
#include "dsp/filter_application.h"
#include "dsp/sos.h"
#include "dsp/spectrum.h"

#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

// The largest magnitude of H's output on x before any scaling, computed
// apart from the filter application: a pure gain directly, anything else
// through the cascade in 64-bit floats (identical num and den, which the
// transform may refuse, as the signal itself).
double unscaled_peak(const AnalogFilter& h, const Samples& x, int rate, double design_freq_hz)
{
    // Stays 0 for an empty or silent signal; expect_invariants takes that as the case where
    // nothing is scaled.
    double peak = 0.0;
    // Worked case: H = -8/2 turns a sample of 0.95 into -3.8, and the magnitude 3.8 is kept. The
    // sign must go, since an inverting gain has its largest output on the negative side.
    if (h.num.size() == 1 && h.den.size() == 1) {
        for (const float v : x)
            peak = std::max(peak, std::fabs(static_cast<double>(v) * h.num[0] / h.den[0]));
        return peak;
    }
    std::vector<double> y;
    // The cascade runs in 64-bit floats from the 32-bit samples, so the peak found here carries
    // less rounding than a result stored as Samples.
    try {
        y = sos_filter_signal(design_sos(h, rate, design_freq_hz), std::span<const float>(x));
    } catch (const std::exception&) {
        // Only H = 1, written with equal numerator and denominator, has a known output without the
        // cascade. For another filter the exception goes on to the caller, since a peak of the
        // unfiltered signal would be the wrong yardstick.
        if (h.num != h.den)
            throw;
        y.assign(x.begin(), x.end());
    }
    for (const double v : y)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// Every invariant of SessionState, checked against independent
// recomputations: the noisy signal is drawn again from its seed, the
// filtered result is computed again from the working signal and the filter.
void expect_invariants(const Session& session, const std::string& where)
{
    // The trace adds `where` to each failure below, so a failed invariant can be traced to the
    // step that broke it. An ASSERT in this function leaves only this function: the caller goes on
    // with its next step.
    SCOPED_TRACE(where);
    const SessionState& s = session.state();
    // The working signal decides whether there is a recording; the clean copy, the sample rate and
    // the source must then be there or be missing together with it.
    const bool recorded = static_cast<bool>(s.working_signal);

    EXPECT_EQ(session.has_recording(), recorded);
    EXPECT_EQ(static_cast<bool>(s.clean_recording), recorded);
    EXPECT_EQ(s.sample_rate.has_value(), recorded);
    // A recording comes from a file or from a generator's parameters. At least one source must be
    // known while there is a recording, and the next block rules out both at once.
    EXPECT_EQ(!s.recording_path.empty() || s.generated_recording.has_value(), recorded);
    if (s.generated_recording) {
        EXPECT_TRUE(s.recording_path.empty()) << "a generated recording has no file";
        // Compares samples, not buffers: the test signal is made again from its stored parameters,
        // its seed among them, and must come out exactly equal.
        EXPECT_EQ(*s.clean_recording, generate_test_signal(*s.generated_recording))
            << "the clean recording is not the test signal of its parameters";
        EXPECT_EQ(*s.sample_rate, s.generated_recording->sample_rate);
    }
    if (!recorded) {
        EXPECT_FALSE(s.filtered_audio);
        EXPECT_FALSE(s.has_noise);
    } else {
        EXPECT_GT(*s.sample_rate, 0);
        // Noise changes sample values but never the length, so positions in the clean and the
        // working signal correspond.
        EXPECT_EQ(s.working_signal->size(), s.clean_recording->size());
    }

    if (!s.has_noise) {
        // The buffers themselves are compared here, not their samples: without noise both members
        // must refer to one and the same buffer, and an equal copy would fail.
        EXPECT_EQ(s.working_signal, s.clean_recording) << "without noise the working signal is the clean one";
        EXPECT_EQ(s.noise_info, "");
        EXPECT_FALSE(s.noise_seed);
    } else {
        // Again the identity of the buffers. SNR noise on a silent recording yields the same zeros
        // as the clean copy, yet it must stand in a buffer of its own.
        EXPECT_NE(s.working_signal, s.clean_recording);
        EXPECT_NE(s.noise_info, "");
        // Every noisy state carries the seed of its draw, drawn by the
        // session when none was given, and noise is added to the clean copy,
        // never on top of earlier noise.
        EXPECT_TRUE(s.noise_seed) << "noise without the seed that repeats it";
        if (s.noise_seed) {
            // A fresh generator started from the stored seed gives the same sequence of random
            // numbers, so the samples can be compared exactly and without a tolerance. This holds
            // only if the session, too, makes its draw from a generator freshly started with that
            // seed.
            std::mt19937_64 rng(*s.noise_seed);
            const NoiseResult redrawn = add_noise(*s.clean_recording, s.noise_settings, rng);
            EXPECT_EQ(*s.working_signal, redrawn.samples);
            EXPECT_EQ(s.noise_info, redrawn.info);
        }
        // Noisy samples stay within -1 to 1. ASSERT ends the check at the first bad sample, which
        // spares the log thousands of lines.
        for (const float v : *s.working_signal)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.0f) << v;
    }

    if (s.filtered_audio) {
        // Both assertions protect the dereferences below: a result without a recording or without
        // a filter would otherwise read an empty value.
        ASSERT_TRUE(recorded);
        ASSERT_TRUE(s.current_filter);
        EXPECT_EQ(s.filtered_audio->size(), s.working_signal->size());
        EXPECT_GT(s.design_freq_hz, 0.0);
        // The design frequency lies strictly below half the sample rate. At 8000 Hz, 4000 is
        // already too high, which is the case that FailuresChangeNothing tries.
        EXPECT_LT(s.design_freq_hz, *s.sample_rate / 2.0);
        // Uses the stored design frequency, not the typed text, which may have been edited since
        // the result was made.
        const SampleBuffer again =
            apply_filter(*s.current_filter, *s.working_signal, *s.sample_rate, s.design_freq_hz);
        EXPECT_EQ(*s.filtered_audio, *again) << "filtered_audio is not the working signal through current_filter";
        // The peak scaling's factor is the one that made filtered_audio.
        ASSERT_TRUE(s.output_scale) << "a filtered result without its output scale";
        const double peak = unscaled_peak(*s.current_filter, *s.working_signal, *s.sample_rate, s.design_freq_hz);
        // The factor times the unscaled peak must give 0.95. For a peak of 3.8 the factor is 0.25,
        // and 0.25 * 3.8 / 0.95 = 1. Dividing by 0.95 makes the tolerance relative, so it is
        // equally strict for small and large factors. A peak of 0 has no such factor, and 1 is
        // expected instead.
        if (peak > 0.0)
            EXPECT_NEAR(*s.output_scale * peak / 0.95, 1.0, 1e-5) << "output_scale " << *s.output_scale;
        else
            EXPECT_EQ(*s.output_scale, 1.0) << "silence is not scaled";
    } else {
        EXPECT_FALSE(s.output_scale) << "an output scale without a filtered result";
    }

    if (s.current_filter) {
        // Parses the applied texts again, so a filter that was changed without its texts, or texts
        // changed without the filter, is found. The two have to move together in apply, restore,
        // undo and redo.
        EXPECT_EQ(*s.current_filter, (AnalogFilter{parse_coefficients(s.applied_design.numerator_text),
                                                   parse_coefficients(s.applied_design.denominator_text)}))
            << "current_filter is not the H of the applied texts";
    } else {
        // Without an applied filter the applied texts must equal a default FilterDesign, so no
        // remains of an earlier design can be taken for an applied one.
        EXPECT_EQ(s.applied_design, FilterDesign{}) << "applied texts without an applied H";
    }
    EXPECT_EQ(session.design_edited(), s.typed_design != s.applied_design);
    EXPECT_TRUE(std::isfinite(s.playback.start_s) && s.playback.start_s >= 0.0) << s.playback.start_s;

    // Kept designs: each in a colour of its own, with its result on the
    // present working signal and that result's spectrum, or with the
    // reason it has none.
    const std::vector<KeptDesign>& kept = session.kept_designs();
    EXPECT_LE(kept.size(), max_kept_designs);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const KeptDesign& k = kept[i];
        SCOPED_TRACE("kept design " + k.name);
        EXPECT_LT(k.colour, max_kept_designs);
        // Each entry is compared with the ones before it, which covers each pair once. Colours are
        // numbers below max_kept_designs, so distinct colours are possible up to the full list and
        // no further.
        for (std::size_t j = 0; j < i; ++j) {
            EXPECT_NE(kept[j].colour, k.colour);
            EXPECT_NE(kept[j].name, k.name);
        }
        EXPECT_EQ(k.filter, (AnalogFilter{parse_coefficients(k.design.numerator_text),
                                          parse_coefficients(k.design.denominator_text)}));
        ASSERT_TRUE(recorded) << "a kept design without a recording";
        // A kept design has either a result or an error text, never both and never neither. A
        // design may thus stay in the list although it cannot be applied to the present recording.
        EXPECT_EQ(static_cast<bool>(k.filtered_audio), k.error.empty());
        EXPECT_EQ(static_cast<bool>(k.spectrum_db()), static_cast<bool>(k.filtered_audio));
        if (k.filtered_audio) {
            // Each kept design is filtered at its own design frequency, not at the one of the
            // session's current filter.
            const SampleBuffer again = apply_filter(k.filter, *s.working_signal, *s.sample_rate, k.design_freq_hz);
            EXPECT_EQ(*k.filtered_audio, *again) << "a kept result of another working signal";
            // Here the values are compared; the line after it compares the buffers of two calls,
            // which are the same only if the first call's spectrum was stored.
            EXPECT_EQ(*k.spectrum_db(), spectrum_db(*k.filtered_audio));
            EXPECT_EQ(k.spectrum_db(), k.spectrum_db()) << "the spectrum is computed once";
        }
    }
}

// What the history and the kept designs hold, compared between steps.
struct KeptEntry {
    std::string name;
    std::size_t colour;
    FilterDesign design;
    // Compared as a buffer, not by samples, by the defaulted operator below. A result computed
    // again with equal samples therefore counts as a change of the kept designs, and run_sequence
    // expects it to be reported.
    SampleBuffer result;
    friend bool operator==(const KeptEntry&, const KeptEntry&) = default;
};

std::vector<KeptEntry> kept_entries(const Session& session)
{
    // Copies what is needed instead of keeping references, because the next change may add, remove
    // or replace entries of the session's own list.
    std::vector<KeptEntry> entries;
    for (const KeptDesign& k : session.kept_designs())
        entries.push_back({k.name, k.colour, k.design, k.filtered_audio});
    return entries;
}

// The parts of two states that views compare; buffers by identity.
void expect_same_state(const SessionState& a, const SessionState& b, const std::string& where)
{
    // One expectation for each member, so that a failure names the member that differs. Since
    // buffers are compared by identity, a refused change may not even replace a buffer by an equal
    // one.
    SCOPED_TRACE(where);
    EXPECT_EQ(a.recording_path, b.recording_path);
    EXPECT_EQ(a.working_signal, b.working_signal);
    EXPECT_EQ(a.clean_recording, b.clean_recording);
    EXPECT_EQ(a.filtered_audio, b.filtered_audio);
    EXPECT_EQ(a.output_scale, b.output_scale);
    EXPECT_EQ(a.sample_rate, b.sample_rate);
    EXPECT_EQ(a.current_filter, b.current_filter);
    EXPECT_EQ(a.applied_design, b.applied_design);
    EXPECT_EQ(a.typed_design, b.typed_design);
    EXPECT_EQ(a.noise_inputs, b.noise_inputs);
    EXPECT_EQ(a.playback, b.playback);
    EXPECT_EQ(a.spectrogram, b.spectrogram);
    EXPECT_EQ(a.generated_recording, b.generated_recording);
    EXPECT_EQ(a.spectrum_window, b.spectrum_window);
    EXPECT_EQ(a.design_freq_hz, b.design_freq_hz);
    EXPECT_EQ(a.has_noise, b.has_noise);
    EXPECT_EQ(a.noise_info, b.noise_info);
    EXPECT_EQ(a.noise_settings, b.noise_settings);
    EXPECT_EQ(a.noise_seed, b.noise_seed);
}

// Makes the flags readable in a failure message: recording and noise set give "{recording,
// noise}", and no flag gives "{}".
std::string describe(const Changes& c)
{
    std::string text;
    const auto add = [&text](bool on, const char* name) {
        // The separator goes before a name, and only when the text already holds one, so nothing
        // has to be trimmed at the end.
        if (on)
            text += text.empty() ? name : std::string(", ") + name;
    };
    add(c.recording, "recording");
    add(c.working_signal, "working_signal");
    add(c.noise, "noise");
    add(c.filter, "filter");
    add(c.filtered_result, "filtered_result");
    add(c.kept_designs, "kept_designs");
    add(c.typed_design, "typed_design");
    add(c.noise_inputs, "noise_inputs");
    add(c.playback, "playback");
    add(c.spectrogram, "spectrogram");
    add(c.spectrum_window, "spectrum_window");
    return "{" + text + "}";
}

// Recordings of the sequences, written once for the suite.
struct Fixtures {
    fs::path tone_8k;       // 300 Hz at 8000 Hz, 0.4 s, 16-bit mono
    fs::path tone_48k;      // 1 kHz at 48000 Hz, 0.05 s, 16-bit stereo
    fs::path silence;       // 8000 Hz, all zero
    fs::path empty_data;    // a WAV header without samples
    fs::path text_file;     // not audio at all
    fs::path missing;       // no such file
};

// Made in SetUpTestSuite and deleted in TearDownTestSuite. As a pointer it exists only between the
// two, so the folder lives as long as the tests that read from it. The paths in `files` are filled
// at the same time and must not be used earlier.
sorvane::testing::TempDir* scratch = nullptr;
Fixtures files;

// Frames are instants, not values: 2400 frames of 2 channels give 4800 values, one frame's
// channels side by side. The first channel carries the full amplitude and the others half of it,
// so at 0.7 the second peaks at 0.35 and the two can be told apart.
std::vector<double> tone(double freq_hz, int rate, std::size_t frames, int channels, double amplitude)
{
    std::vector<double> interleaved;
    for (std::size_t n = 0; n < frames; ++n) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * freq_hz * static_cast<double>(n) / rate);
        for (int c = 0; c < channels; ++c)
            interleaved.push_back(c == 0 ? v : 0.5 * v);
    }
    return interleaved;
}

class SessionSequences : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests only read these files, which is why
    // they can share them in any order.
    static void SetUpTestSuite()
    {
        using sorvane::testing::write_sound_file;
        scratch = new sorvane::testing::TempDir;
        files.tone_8k = scratch->file("tone_8k.wav");
        files.tone_48k = scratch->file("tone_48k.wav");
        files.silence = scratch->file("silence.wav");
        // The damaged files come from the test data folder, unlike the sounds below, which are
        // written here.
        files.empty_data = fs::path(SORVANE_TEST_DATA_DIR) / "bad_audio" / "empty_data.wav";
        files.text_file = fs::path(SORVANE_TEST_DATA_DIR) / "bad_audio" / "text_file.wav";
        // Only the name is made and nothing is written to it, so opening it must fail.
        files.missing = scratch->file("missing.wav");
        const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        write_sound_file(files.tone_8k, pcm16, 8000, 1, tone(300, 8000, 3200, 1, 0.5));
        write_sound_file(files.tone_48k, pcm16, 48000, 2, tone(1000, 48000, 2400, 2, 0.7));
        // 800 zeros at 8000 Hz are 0.1 s of silence; SilentRecordingTakesNoiseAndFilters counts on
        // that number.
        write_sound_file(files.silence, pcm16, 8000, 1, std::vector<double>(800, 0.0));
    }
    static void TearDownTestSuite()
    {
        delete scratch;
        scratch = nullptr;
    }
};

// One change of a sequence and what it must report.
struct Step {
    std::string name;
    std::function<Outcome(Session&)> change;
    // A refusal comes in two kinds: a warning when there is nothing to work on, such as no
    // recording or an empty history, and an error when the input itself is bad.
    Outcome::Kind kind;
    Changes changes;                // exactly these, nothing else
    std::string message_part = {};  // found in the message of a warning or error
};

// Sets the named flags and leaves the others false. A table row that writes {} for its changes
// therefore expects that nothing at all is reported.
Changes make_changes(std::initializer_list<bool Changes::*> parts)
{
    Changes c;
    for (bool Changes::*part : parts)
        c.*part = true;
    return c;
}

namespace part {
// These are pointers to members, not values: each says which flag to set, and make_changes sets it
// on a fresh Changes. A new flag in Changes needs an entry here, one in describe and a check in
// run_sequence.
constexpr auto recording = &Changes::recording;
constexpr auto working = &Changes::working_signal;
constexpr auto noise = &Changes::noise;
constexpr auto filter = &Changes::filter;
constexpr auto filtered = &Changes::filtered_result;
constexpr auto kept = &Changes::kept_designs;
constexpr auto typed = &Changes::typed_design;
constexpr auto inputs = &Changes::noise_inputs;
constexpr auto playback = &Changes::playback;
constexpr auto spectrogram = &Changes::spectrogram;
constexpr auto window = &Changes::spectrum_window;
}  // namespace part
using part::filter;
using part::filtered;
using part::inputs;
using part::kept;
using part::noise;
using part::playback;
using part::window;
using part::recording;
using part::spectrogram;
using part::typed;
using part::working;

// Step builders.
std::function<Outcome(Session&)> load(const fs::path* path)
{
    // Holds the pointer and reads the path when the step runs, so it must point to something that
    // outlives the table, as the members of `files` do.
    return [path](Session& s) { return s.load(*path); };
}
std::function<Outcome(Session&)> add_noise_step(NoiseMode mode, double db, std::optional<std::uint64_t> seed)
{
    // Captures by value, because the step runs long after the arguments of this builder are gone.
    // The other builders do the same. An empty seed leaves the draw's seed to the session.
    return [=](Session& s) { return s.add_noise({mode, db}, seed); };
}
std::function<Outcome(Session&)> reset()
{
    return [](Session& s) { return s.reset_to_original(); };
}
std::function<Outcome(Session&)> apply(std::string num, std::string den, std::string freq = "1.0")
{
    return [=](Session& s) { return s.apply_filter({num, den, freq}); };
}
std::function<Outcome(Session&)> preset(std::string key, std::string freq = "1.0")
{
    // The numerator and denominator given here stand for whatever the boxes held before. The
    // preset must replace them, so a 9 that turned up in the typed texts would show that it did
    // not. The design frequency is the part of the boxes that the preset uses.
    return [=](Session& s) { return s.load_preset(key, {"[9]", "[9, 9]", freq}); };
}

constexpr auto ok = Outcome::Kind::ok;
constexpr auto warning = Outcome::Kind::warning;
constexpr auto error = Outcome::Kind::error;

// Runs the steps on `session`, checking every step as the header promises.
void run_sequence(const std::vector<Step>& steps, Session& session)
{
    // Checks the state before the first step too, so a fault that the session brings along is not
    // blamed on that step.
    expect_invariants(session, "at start");
    for (const Step& step : steps) {
        // A full copy, taken before the change; `after` below is a reference to the live state,
        // and without the copy both would show the same values.
        const SessionState before = session.state();
        const std::vector<KeptEntry> kept_before = kept_entries(session);
        const std::uint64_t revision_before = session.revision();
        const Outcome outcome = step.change(session);
        // EXPECT, not ASSERT, throughout: after a failure the remaining checks and steps still
        // run. Later steps build on earlier ones, so the first failure in the log is the one to
        // look at.
        EXPECT_EQ(outcome.kind, step.kind) << step.name << ": " << outcome.message;
        EXPECT_EQ(outcome.changes, step.changes)
            << step.name << ": reported " << describe(outcome.changes) << ", expected " << describe(step.changes);
        // An empty message_part means that the step does not check the wording.
        if (!step.message_part.empty()) {
            EXPECT_NE(outcome.message.find(step.message_part), std::string::npos)
                << step.name << ": " << outcome.message;
        }
        // Messages belong to warnings and errors: a successful change must leave the text empty,
        // and a refusal must give a reason.
        EXPECT_EQ(outcome.message.empty(), outcome.kind == ok) << step.name << ": " << outcome.message;

        // What `changes` leaves out did not change.
        const SessionState& after = session.state();
        // Compares buffers, so a signal that is replaced by an equal one without a report is found
        // as well.
        if (!outcome.changes.working_signal) {
            EXPECT_EQ(after.working_signal, before.working_signal) << step.name;
        }
        if (!outcome.changes.filtered_result) {
            EXPECT_EQ(after.filtered_audio, before.filtered_audio) << step.name;
        }
        if (!outcome.changes.noise) {
            EXPECT_EQ(after.has_noise, before.has_noise) << step.name;
            EXPECT_EQ(after.noise_info, before.noise_info) << step.name;
        }
        // The applied texts and the parsed filter fall under one flag, since a change of either
        // without the other would break the invariant that ties them together.
        if (!outcome.changes.filter) {
            EXPECT_EQ(after.applied_design, before.applied_design) << step.name;
            EXPECT_EQ(after.current_filter, before.current_filter) << step.name;
        }
        if (!outcome.changes.typed_design) {
            EXPECT_EQ(after.typed_design, before.typed_design) << step.name;
        }
        if (!outcome.changes.noise_inputs) {
            EXPECT_EQ(after.noise_inputs, before.noise_inputs) << step.name;
        }
        if (!outcome.changes.playback) {
            EXPECT_EQ(after.playback, before.playback) << step.name;
        }
        if (!outcome.changes.spectrogram) {
            EXPECT_EQ(after.spectrogram, before.spectrogram) << step.name;
        }
        if (!outcome.changes.recording) {
            EXPECT_EQ(after.generated_recording, before.generated_recording) << step.name;
        }
        if (!outcome.changes.spectrum_window) {
            EXPECT_EQ(after.spectrum_window, before.spectrum_window) << step.name;
        }
        if (!outcome.changes.kept_designs) {
            // EXPECT_TRUE on the comparison instead of EXPECT_EQ, as a KeptEntry has no printed
            // form of its own.
            EXPECT_TRUE(kept_entries(session) == kept_before) << step.name << ": the kept designs changed unreported";
        }
        // Every change that changes anything is unsaved work.
        EXPECT_EQ(session.revision(), revision_before + (outcome.changes.any() ? 1 : 0)) << step.name;
        // A refused change changed nothing (a preset's texts aside, which
        // it reports as a change of the typed texts).
        if (outcome.kind != ok) {
            // A copy in which the typed texts are set back, so everything else can be compared
            // with the state before. Only a refused preset gets this allowance: it has put its
            // texts into the boxes before its application fails.
            SessionState unchanged = after;
            if (outcome.changes.typed_design)
                unchanged.typed_design = before.typed_design;
            expect_same_state(unchanged, before, step.name + ": refused, yet the state changed");
            EXPECT_TRUE(kept_entries(session) == kept_before) << step.name;
        }
        expect_invariants(session, "after " + step.name);
    }
}

// Without a recording, noise, reset and apply are warnings, while a preset still succeeds because
// it has texts to change. Choosing the same preset twice reports nothing the second time. An
// unknown key is an error, not a warning, and its message names the key.
TEST_F(SessionSequences, BeforeAnyRecordingOnlyPresetTextsChange)
{
    Session session;
    run_sequence(
        {
            {"noise without recording", add_noise_step(NoiseMode::snr, 20, 1), warning, {},
             "Please load an audio file first."},
            {"reset without recording", reset(), warning, {}, "No original audio to reset to."},
            {"apply without recording", apply("[1]", "[1, 1]"), warning, {}, "Please load an audio file first."},
            {"preset without recording", preset("bandstop"), ok, make_changes({typed})},
            {"the same preset again", preset("bandstop"), ok, {}},
            {"unknown preset", preset("lowpass"), error, {}, "lowpass"},
        },
        session);
    EXPECT_EQ(session.state().typed_design.numerator_text, "[1, 0, 1]");
    EXPECT_EQ(session.state().typed_design.denominator_text, "[1, 0.1, 1]");
    // The typed texts now differ from the applied ones, which are still the default ones.
    EXPECT_TRUE(session.design_edited()) << "the preset's texts are not applied";
    EXPECT_FALSE(session.state().current_filter) << "a preset without recording applies nothing";
}

// A result belongs to one working signal. Every change of the signal drops it, and `filtered` is
// reported only if there was a result to drop: the second noise reports it, the third does not.
// The filter itself stays, so applying the same design again reports the new result alone. The
// first apply is expected to report no typed texts, which holds as long as a new session already
// has "[1]", "[1, 1]" and "1.0" typed.
TEST_F(SessionSequences, LoadNoiseApplyReset)
{
    Session session;
    run_sequence(
        {
            {"load", load(&files.tone_8k), ok, make_changes({recording, working})},
            {"reset without noise", reset(), ok, {}},
            {"noise, seeded", add_noise_step(NoiseMode::snr, 20, 1), ok, make_changes({working, noise})},
            {"apply", apply("[1]", "[1, 1]"), ok, make_changes({filter, filtered})},
            // Noise again replaces the draw (the invariant redraws it from
            // the clean copy) and drops the result of the old signal.
            {"noise, other seed", add_noise_step(NoiseMode::snr, 20, 2), ok, make_changes({working, noise, filtered})},
            {"noise, unseeded", add_noise_step(NoiseMode::amplitude, -40, std::nullopt), ok,
             make_changes({working, noise})},
            {"apply the same design", apply("[1]", "[1, 1]"), ok, make_changes({filtered})},
            {"apply another design", apply("[1, 0]", "[1, 0.1, 1]", "300"), ok, make_changes({filter, filtered, typed})},
            {"reset", reset(), ok, make_changes({working, noise, filtered})},
            {"reset again", reset(), ok, {}},
            {"apply once more", apply("[1, 0]", "[1, 0.1, 1]", "300"), ok, make_changes({filtered})},
            // A new load drops noise and result, keeps H and its design.
            {"noise before the reload", add_noise_step(NoiseMode::snr, 10, 3), ok, make_changes({working, noise, filtered})},
            {"reload the same file", load(&files.tone_8k), ok, make_changes({recording, working, noise})},
        },
        session);
    // ASSERT because the next line goes through the optional filter. The reload dropped noise and
    // result, yet the filter and its 300 Hz must still be those of the last apply.
    ASSERT_TRUE(session.state().current_filter);
    EXPECT_EQ(session.state().current_filter->num, (std::vector<double>{1, 0}));
    EXPECT_EQ(session.state().design_freq_hz, 300.0);
}

// The sequence starts with a recording, noise and a result in place, so a failure that cleared any
// of them would show. A refused apply leaves even the typed texts alone, unlike a refused preset.
TEST_F(SessionSequences, FailuresChangeNothing)
{
    Session session;
    // Numbers behind some rows: 1e400 is beyond a 64-bit float, whose largest value is about
    // 1.8e308. The denominator s - 1000 has its root at +1000, and a root with a positive real
    // part makes the output grow without bound. A level of 7000 dB is a factor of 10^(7000/20) =
    // 10^350, again too large.
    run_sequence(
        {
            {"load", load(&files.tone_8k), ok, make_changes({recording, working})},
            {"noise", add_noise_step(NoiseMode::snr, 20, 7), ok, make_changes({working, noise})},
            {"apply", apply("[1]", "[1, 1]"), ok, make_changes({filter, filtered})},
            {"load a missing file", load(&files.missing), error, {}},
            {"load a file without samples", load(&files.empty_data), error, {}},
            {"load a text file", load(&files.text_file), error, {}},
            {"bad numerator", apply("abc", "[1, 1]"), error, {}, "Invalid coefficient format"},
            {"bad denominator", apply("[1]", "[1,, x]"), error, {}, "Invalid coefficient format"},
            {"infinite coefficient", apply("[1e400]", "[1, 1]"), error, {}, "Coefficients must be finite numbers"},
            {"zero denominator", apply("[1]", "[0, 0]"), error, {}, "Denominator cannot be all zeros"},
            {"design frequency at half the rate", apply("[1]", "[1, 1]", "4000"), error, {}, "less than 4000 Hz"},
            {"design frequency not a number", apply("[1]", "[1, 1]", "fast"), error, {}, "Design frequency"},
            {"unstable filter", apply("[1]", "[1, -1000]"), error, {}, "H(s) is unstable"},
            {"mildly unstable filter", apply("[1]", "[1, -1]"), error, {}, "H(s) is unstable"},
            {"zero numerator", apply("[0]", "[1]"), error, {}, "The numerator is all zeros"},
            {"pole at twice the rate", apply("[1]", "[1, -16000]"), error, {}},
            {"noise level NaN", add_noise_step(NoiseMode::snr, std::nan(""), 1), error, {}, "finite"},
            {"noise level infinite", add_noise_step(NoiseMode::amplitude, HUGE_VAL, 1), error, {}, "finite"},
            // Finite, but the standard deviation overflows: the sum would be NaN.
            {"noise level beyond computing", add_noise_step(NoiseMode::amplitude, 7000, 1), error, {}, "too strong"},
            {"SNR beyond computing", add_noise_step(NoiseMode::snr, -7000, 1), error, {}, "too strong"},
            {"unknown preset", preset("notch"), error, {}},
            // A preset whose application fails keeps its texts (as the
            // boxes do) and nothing else.
            {"preset with a bad design frequency", preset("bandpass", "-1"), error, make_changes({typed}),
             "Design frequency"},
        },
        session);
    // The typed numerator is the one of the refused band-pass preset, while the applied numerator
    // and the filter are still those of the only successful apply.
    EXPECT_EQ(session.state().typed_design.numerator_text, "[1, 0]");
    EXPECT_EQ(session.state().applied_design.numerator_text, "[1]");
    EXPECT_EQ(session.state().current_filter->num, (std::vector<double>{1}));
    EXPECT_EQ(session.state().noise_info, "SNR: 20.0 dB");
}

// 10 kHz is a valid design frequency at 48000 Hz, where the limit is 24000, and not at 8000 Hz,
// where it is 4000. Loading the slower recording still succeeds: it drops the result and keeps the
// filter, and the frequency is judged only at the next apply.
TEST_F(SessionSequences, LoadingAnotherSampleRateKeepsTheFilterAndChecksItAgain)
{
    Session session;
    // The apply at 1000 Hz reports `filter` although its coefficients equal those applied before:
    // the design frequency is part of the applied texts, so a new frequency alone is a new design.
    run_sequence(
        {
            {"load 48 kHz", load(&files.tone_48k), ok, make_changes({recording, working})},
            {"apply with a design frequency of 10 kHz", apply("[1]", "[1e-4, 1]", "10000"), ok,
             make_changes({filter, filtered, typed})},
            {"load 8 kHz", load(&files.tone_8k), ok, make_changes({recording, working, filtered})},
            // 10 kHz is beyond half of the new rate: refused, nothing changes.
            {"the same design at 8 kHz", apply("[1]", "[1e-4, 1]", "10000"), error, {}, "less than 4000 Hz"},
            {"a design frequency that fits", apply("[1]", "[1e-4, 1]", "1000"), ok, make_changes({filter, filtered, typed})},
            {"back to 48 kHz", load(&files.tone_48k), ok, make_changes({recording, working, filtered})},
        },
        session);
    EXPECT_EQ(session.state().sample_rate, 48000);
    EXPECT_EQ(session.state().current_filter->den, (std::vector<double>{1e-4, 1}));
}

// A preset filters the noisy signal and leaves the noise in it. The same preset a second time
// changes neither texts nor filter but still makes a new result buffer, and so it reports
// `filtered` alone.
TEST_F(SessionSequences, PresetsApplyToTheWorkingSignalAndKeepItsNoise)
{
    Session session;
    run_sequence(
        {
            {"load", load(&files.tone_8k), ok, make_changes({recording, working})},
            {"noise", add_noise_step(NoiseMode::snr, 15, 11), ok, make_changes({working, noise})},
            {"band-stop", preset("bandstop"), ok, make_changes({filter, filtered, typed})},
            {"band-pass", preset("bandpass"), ok, make_changes({filter, filtered, typed})},
            {"band-pass again", preset("bandpass"), ok, make_changes({filtered})},
            {"all-pass", preset("allpass"), ok, make_changes({filter, filtered, typed})},
        },
        session);
    EXPECT_TRUE(session.state().has_noise);
    EXPECT_EQ(session.state().noise_info, "SNR: 15.0 dB");
    // The all-pass result is the working signal, peak-scaled to 0.95.
    const Samples& working_signal = *session.state().working_signal;
    const Samples& result = *session.state().filtered_audio;
    // Found from the working signal, since a filter of gain 1 leaves the peak where it was. For a
    // peak of 0.5 each sample is multiplied by 0.95 / 0.5 = 1.9.
    float peak = 0.0f;
    for (const float v : working_signal)
        peak = std::max(peak, std::fabs(v));
    for (std::size_t i = 0; i < result.size(); ++i)
        ASSERT_NEAR(result[i], working_signal[i] / peak * 0.95f, 1e-6f) << "sample " << i;
}

// Pressing "Add Noise" again without a seed draws new noise each time, and
// each draw is repeated exactly by its stored seed in another session.
TEST_F(SessionSequences, UnseededNoiseDrawsAFreshSeedAndStoresIt)
{
    // Each press starts from the clean recording, so a draw depends only on the settings and its
    // seed. That is why one call in a second session can repeat the second of three presses.
    Session session;
    ASSERT_TRUE(session.load(files.tone_8k).ok());
    std::vector<std::uint64_t> seeds;
    std::vector<SampleBuffer> draws;
    for (int press = 0; press < 3; ++press) {
        ASSERT_TRUE(session.add_noise({NoiseMode::snr, 10.0}).ok());
        expect_invariants(session, "press " + std::to_string(press));
        // ASSERT before the dereference in the next line; a noisy state without a seed could not
        // be repeated at all.
        ASSERT_TRUE(session.state().noise_seed);
        seeds.push_back(*session.state().noise_seed);
        draws.push_back(session.state().working_signal);
    }
    EXPECT_NE(seeds[0], seeds[1]);
    EXPECT_NE(seeds[1], seeds[2]);
    // The dereference matters: two presses give two buffers in any case, and only the samples tell
    // whether the noise is new.
    EXPECT_NE(*draws[0], *draws[1]);
    EXPECT_NE(*draws[1], *draws[2]);

    // Takes the middle seed, not the last, to show that a seed stands for its own draw,
    // independent of what was drawn before or after it.
    Session again;
    ASSERT_TRUE(again.load(files.tone_8k).ok());
    ASSERT_TRUE(again.add_noise({NoiseMode::snr, 10.0}, seeds[1]).ok());
    EXPECT_EQ(*again.state().working_signal, *draws[1]);
    EXPECT_EQ(again.state().noise_seed, seeds[1]);
}

// Silence is the case where a ratio has nothing to refer to. The SNR noise has a deviation of 0
// and adds nothing, yet the session counts as noisy, with info text and seed. Noise by level does
// not depend on the signal.
TEST_F(SessionSequences, SilentRecordingTakesNoiseAndFilters)
{
    Session session;
    run_sequence(
        {
            {"load silence", load(&files.silence), ok, make_changes({recording, working})},
            // SNR mode on silence: sigma 0, a new (still silent) buffer.
            {"noise by SNR", add_noise_step(NoiseMode::snr, 20, 1), ok, make_changes({working, noise})},
            {"noise by level", add_noise_step(NoiseMode::amplitude, -40, 1), ok, make_changes({working, noise})},
            {"apply", apply("[1]", "[1, 1]"), ok, make_changes({filter, filtered})},
            {"reset", reset(), ok, make_changes({working, noise, filtered})},
            {"apply on silence", apply("[1]", "[1, 1]"), ok, make_changes({filtered})},
        },
        session);
    // The last apply follows a reset, so its input is 800 zeros. The peak is 0, and the result
    // must be plain zeros and not the NaN that a division by that peak would give.
    EXPECT_EQ(*session.state().filtered_audio, Samples(800, 0.0f));
}

// The factor that lifts or lowers the filter's output to a peak of 0.95, in
// closed form where there is one: the recording is loaded at a peak of 0.95.
TEST_F(SessionSequences, OutputScaleIsTheFactorThePeakScalingApplied)
{
    // Expected factors follow from 0.95 / (0.95 * gain). A gain of 2/4 brings the peak to 0.475,
    // and 0.95 / 0.475 = 2. A gain of -8/2 brings it to 3.8 in magnitude, and 0.95 / 3.8 = 0.25;
    // the factor stays positive, so the inversion is left in the result.
    struct Case {
        const char* name;
        const char* num;
        const char* den;
        double output_scale;
    };
    const Case cases[] = {
        {"all-pass", "[1]", "[1]", 1.0},
        {"gain 1/2", "[2]", "[4]", 2.0},
        {"gain 4, inverted", "[-8]", "[2]", 0.25},
    };
    Session session;
    ASSERT_TRUE(session.load(files.tone_8k).ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(session.apply_filter({c.num, c.den, "1.0"}).ok());
        ASSERT_TRUE(session.state().output_scale);
        // The tolerance grows with the expected value, so each case is held to the same relative
        // accuracy of one part in a million.
        EXPECT_NEAR(*session.state().output_scale, c.output_scale, 1e-6 * c.output_scale);
        expect_invariants(session, c.name);
    }

    // A notch at the tone's own frequency cuts it: the output is lifted.
    ASSERT_TRUE(session.apply_filter({"[1, 0, 3553057.6]", "[1, 188.5, 3553057.6]", "300"}).ok());
    // 300 Hz is 2 * pi * 300 = 1884.96 rad/s, whose square is about 3553057.6. The numerator s^2 +
    // 3553057.6 is zero there, so the tone is cancelled once the filter has settled. There is no
    // simple closed form for what is left, hence only the bound.
    EXPECT_GT(*session.state().output_scale, 1.0);
    expect_invariants(session, "notch at 300 Hz");

    // Kept and restored, the result brings its factor back with it.
    const double notch_scale = *session.state().output_scale;
    ASSERT_TRUE(session.keep_design(session.state().applied_design).ok());
    // Applies another design in between, whose factor is 1. Without it the notch's factor would
    // still be in the state, and the restore would prove nothing.
    ASSERT_TRUE(session.apply_filter({"[1]", "[1]", "1.0"}).ok());
    ASSERT_TRUE(session.restore_design(0).ok());
    EXPECT_EQ(session.state().output_scale, notch_scale);
    expect_invariants(session, "restored");

    // A failed application keeps the factor of the result that stays.
    EXPECT_FALSE(session.apply_filter({"[1]", "[0]", "1.0"}).ok());
    // The denominator "[0]" is refused, and the old result stays in the state. Its factor has to
    // stay with it, as the invariants require the two to exist together.
    EXPECT_EQ(session.state().output_scale, notch_scale);

    // Every change that drops the result drops its factor.
    ASSERT_TRUE(session.add_noise({NoiseMode::snr, 20}, 1).ok());
    EXPECT_FALSE(session.state().output_scale);
    // A new result is made before each further check, because a factor that is already gone cannot
    // show that reset or load drops it.
    ASSERT_TRUE(session.apply_filter({"[1]", "[1]", "1.0"}).ok());
    ASSERT_TRUE(session.reset_to_original().ok());
    EXPECT_FALSE(session.state().output_scale);
    ASSERT_TRUE(session.apply_filter({"[1]", "[1]", "1.0"}).ok());
    ASSERT_TRUE(session.load(files.tone_8k).ok());
    EXPECT_FALSE(session.state().output_scale);
}


// Only types the texts, without applying them; apply() above does both in one change.
std::function<Outcome(Session&)> edit(std::string num, std::string den, std::string freq = "1.0")
{
    return [=](Session& s) { return s.edit_design({num, den, freq}); };
}
// The levels are texts, as typed. Storing "loud" is therefore possible, and the text is judged
// only when noise is made from it.
std::function<Outcome(Session&)> noise_inputs(NoiseMode mode, std::string snr, std::string level)
{
    return [=](Session& s) { return s.set_noise_inputs({mode, snr, level}); };
}
// Takes mode and level from the inputs stored in the state, so the step depends on the last
// noise_inputs step before it; add_noise_step brings its own settings.
std::function<Outcome(Session&)> noise_from_inputs(std::uint64_t seed)
{
    return [=](Session& s) { return s.add_noise_from_inputs(seed); };
}
std::function<Outcome(Session&)> playback_choices(double start_s, std::string duration, bool loop, bool match)
{
    return [=](Session& s) { return s.set_playback({start_s, duration, loop, match}); };
}
std::function<Outcome(Session&)> spectrum_window(SpectrumWindow choice)
{
    return [=](Session& s) { return s.set_spectrum_window(choice); };
}
// Takes start and end, while the state holds a start and a duration text; the session converts
// between them.
std::function<Outcome(Session&)> segment(double start_s, double end_s)
{
    return [=](Session& s) { return s.set_segment(start_s, end_s); };
}
// An empty name lets the session choose one: H1 for the first design and H2 for the second in the
// test of the kept designs.
std::function<Outcome(Session&)> keep(std::string num, std::string den, std::string name = {})
{
    return [=](Session& s) { return s.keep_design({num, den, "1.0"}, name); };
}
// The index is the position in the list at the time the step runs, so a removal or an undo before
// it can make the same number mean another design.
std::function<Outcome(Session&)> rename(std::size_t index, std::string name)
{
    return [=](Session& s) { return s.rename_design(index, name); };
}
std::function<Outcome(Session&)> remove(std::size_t index)
{
    return [=](Session& s) { return s.remove_design(index); };
}
std::function<Outcome(Session&)> restore(std::size_t index)
{
    return [=](Session& s) { return s.restore_design(index); };
}
std::function<Outcome(Session&)> undo()
{
    return [](Session& s) { return s.undo(); };
}
std::function<Outcome(Session&)> redo()
{
    return [](Session& s) { return s.redo(); };
}

// The texts typed and not applied, the noise group's inputs and the
// playback choices are document state: each change of them says so, and a
// bad one changes nothing.
TEST_F(SessionSequences, TypedTextsNoiseInputsAndPlaybackChoicesAreTheDocument)
{
    Session session;
    // Texts are stored whatever they say and refused only on use: "[1, 0" and "fast" are accepted
    // here, and "loud" fails once noise is made from it. The start of the playback is a number and
    // is checked at once. The last load reports no `filtered`, because the noise step before it
    // has already dropped the result.
    run_sequence(
        {
            {"texts before a recording", edit("[1, 0]", "[1, 2]"), ok, make_changes({typed})},
            {"the same texts again", edit("[1, 0]", "[1, 2]"), ok, {}},
            {"load", load(&files.tone_8k), ok, make_changes({recording, working})},
            {"apply what is typed", [](Session& s) { return s.apply_typed_design(); }, ok,
             make_changes({filter, filtered})},
            {"texts that do not parse", edit("[1, 0", "[1, 2]", "fast"), ok, make_changes({typed})},
            {"noise inputs", noise_inputs(NoiseMode::amplitude, "20.0", "-30"), ok, make_changes({inputs})},
            {"noise from the inputs", noise_from_inputs(4), ok, make_changes({working, noise, filtered})},
            {"an SNR that is no number", noise_inputs(NoiseMode::snr, "loud", "-30"), ok, make_changes({inputs})},
            {"noise from it", noise_from_inputs(5), error, {}, "loud"},
            {"playback from 0.1 s, looped", playback_choices(0.1, "0.2", true, false), ok, make_changes({playback})},
            {"a duration that is no number", playback_choices(0.1, "long", true, true), ok,
             make_changes({playback})},
            {"a negative start", playback_choices(-1.0, "0.2", true, true), error, {}, "from 0 on"},
            {"a start that is no number", playback_choices(std::nan(""), "0.2", true, true), error, {}, "from 0 on"},
            {"a segment", segment(0.05, 0.3), ok, make_changes({playback})},
            {"the same segment", segment(0.05, 0.3), ok, {}},
            {"a segment that ends before it starts", segment(0.3, 0.05), error, {}},
            {"a segment of no length", segment(0.2, 0.2), error, {}},
            {"a rectangular spectrum", spectrum_window(SpectrumWindow::rectangular), ok, make_changes({window})},
            {"the same window", spectrum_window(SpectrumWindow::rectangular), ok, {}},
            {"keep a design", keep("[1]", "[1, 1]"), ok, make_changes({kept})},
            // A new recording starts playing from 0 again and drops the
            // noise; the typed texts and the noise inputs stay.
            {"load again", load(&files.tone_8k), ok, make_changes({recording, working, noise, playback, kept})},
        },
        session);
    const SessionState& s = session.state();
    EXPECT_EQ(s.typed_design, (FilterDesign{"[1, 0", "[1, 2]", "fast"}));
    // The applied texts are still those of the successful apply, although the typed ones no longer
    // parse. The filter comes from the former, so broken typing does not disturb it.
    EXPECT_EQ(s.applied_design, (FilterDesign{"[1, 0]", "[1, 2]", "1.0"}));
    EXPECT_TRUE(session.design_edited());
    EXPECT_EQ(s.noise_inputs, (NoiseInputs{NoiseMode::snr, "loud", "-30"}));
    // The segment from 0.05 to 0.3 s was stored as start 0.05 and duration 0.3 - 0.05 = "0.250".
    // The load put the start back to 0 and kept the rest. Loop and match are true from the last
    // accepted playback step, since setting a segment leaves both alone.
    EXPECT_EQ(s.playback, (PlaybackChoices{0.0, "0.250", true, true}));
    // The end is start plus duration: 0 + 0.25, no longer the 0.3 at which the segment ended
    // before the load.
    EXPECT_EQ(s.playback.end_s(), 0.25);
    // The window outlives a new recording, and the kept designs' spectra
    // are taken through it on request, each window computed once.
    EXPECT_EQ(s.spectrum_window, SpectrumWindow::rectangular);
    const KeptDesign& k = session.kept_designs().at(0);
    const SampleBuffer rectangular = k.spectrum_db(SpectrumWindow::rectangular);
    // Guards the dereference in the next line; a kept design that has an error instead of a result
    // has no spectrum.
    ASSERT_TRUE(rectangular);
    EXPECT_EQ(*rectangular, spectrum_db(*k.filtered_audio, SpectrumWindow::rectangular));
    // Shows that the window really enters the computation, and that asking for one window does not
    // return the spectrum stored for the other.
    EXPECT_NE(*rectangular, *k.spectrum_db(SpectrumWindow::hann));
    EXPECT_EQ(rectangular, k.spectrum_db(SpectrumWindow::rectangular)) << "the spectrum is computed once";
}

std::function<Outcome(Session&)> generate(TestSignalKind kind, double duration_s, int rate, std::uint64_t seed = 1)
{
    // Starts from a default request and sets only what the tests vary; the frequency is 300 Hz, as
    // in the 8 kHz fixture. The request is built when the step runs, so repeated steps share
    // nothing but their parameters.
    return [=](Session& s) {
        TestSignalRequest request;
        request.kind = kind;
        request.frequencies_hz = {300.0};
        request.duration_s = duration_s;
        request.sample_rate = rate;
        request.seed = seed;
        return s.generate(request);
    };
}
std::function<Outcome(Session&)> spectrogram_choices(std::size_t size, double overlap_percent, double db_range,
                                                     SpectrogramPanes panes)
{
    return [=](Session& s) {
        // Starts from the present choices, so members that are not arguments here keep their
        // values and the expected change comes from the arguments alone.
        SpectrogramChoices choices = s.state().spectrogram;
        choices.settings.size = size;
        choices.settings.overlap_percent = overlap_percent;
        choices.db_range = db_range;
        choices.panes = panes;
        return s.set_spectrogram(choices);
    };
}

// A generated test signal is a recording like a loaded one (noise, filter
// and kept designs work on it, a new one drops the noise and the result),
// and the spectrogram's choices are document state of their own.
TEST_F(SessionSequences, GeneratedRecordingsAndSpectrogramChoices)
{
    Session session;
    // The first pink noise reports six parts because the steps before it left noise, a result, a
    // kept design and a playback start to drop or renew. The load after it finds no noise and no
    // result and reports only the signal and the kept design, whose result is computed again on
    // each new recording.
    run_sequence(
        {
            {"spectrogram before a recording", spectrogram_choices(1024, 50.0, 80.0, SpectrogramPanes::working), ok,
             make_changes({spectrogram})},
            {"the same choices again", spectrogram_choices(1024, 50.0, 80.0, SpectrogramPanes::working), ok, {}},
            {"a size out of range", spectrogram_choices(100000, 50.0, 80.0, SpectrogramPanes::all), error, {},
             "32768"},
            {"an overlap out of range", spectrogram_choices(1024, 95.0, 80.0, SpectrogramPanes::all), error, {}},
            {"a range of no number", spectrogram_choices(1024, 50.0, std::nan(""), SpectrogramPanes::all), error,
             {}, "from 20 to 200 dB"},
            {"a sine out of range", generate(TestSignalKind::sine, 0.5, 500), error, {}, "1000"},
            {"generate a sine", generate(TestSignalKind::sine, 0.5, 8000), ok, make_changes({recording, working})},
            {"noise", add_noise_step(NoiseMode::snr, 20, 1), ok, make_changes({working, noise})},
            {"apply", apply("[1]", "[1, 1]"), ok, make_changes({filter, filtered})},
            {"keep", keep("[1, 0]", "[1, 1]"), ok, make_changes({kept})},
            {"a segment", segment(0.1, 0.2), ok, make_changes({playback})},
            {"generate pink noise", generate(TestSignalKind::pink, 0.25, 16000, 9), ok,
             make_changes({recording, working, noise, filtered, kept, playback})},
            {"load a file", load(&files.tone_8k), ok, make_changes({recording, working, kept})},
            {"generate again", generate(TestSignalKind::pink, 0.25, 16000, 9), ok,
             make_changes({recording, working, kept})},
        },
        session);
    // The three refused choices asked for other values, with all panes; none of that may have
    // entered the state, and the later recordings must leave it alone as well.
    EXPECT_EQ(session.state().spectrogram.settings.size, 1024u);
    EXPECT_EQ(session.state().spectrogram.panes, SpectrogramPanes::working);
}

// Kept designs, and undo and redo of designs and noise, in the same table:
// each step reports exactly what it changed and leaves the invariants (the
// kept results on the present working signal among them) whole.
TEST_F(SessionSequences, KeptDesignsAndUndoOfDesignsAndNoise)
{
    // The load is no step of the history: when all is undone the recording is still there, and
    // undo only warns. Failed steps and a rename to the same name add nothing either, so the
    // number of undos equals the number of real changes.
    Session session;
    // Undoing the restore reports filter and result but not the typed texts, which stay as they
    // are. Noise, reset and their undo report the kept designs, whose results follow the working
    // signal. The reset itself reports no `filtered`, as the noise has dropped the result already,
    // while undoing the noise brings it back. The new keep after a redo discards what was left to
    // redo.
    run_sequence(
        {
            {"nothing to undo", undo(), warning, {}, "Nothing to undo."},
            {"load", load(&files.tone_8k), ok, make_changes({recording, working})},
            {"keep", keep("[1]", "[1, 1]"), ok, make_changes({kept})},
            {"keep a notch", keep("[1, 0, 3553057.6]", "[1, 188.5, 3553057.6]", "notch"), ok, make_changes({kept})},
            {"keep a bad design", keep("[1", "[1, 1]"), error, {}, "Invalid coefficient format"},
            {"keep a taken name", keep("[1]", "[1, 2]", "notch"), error, {}, "already used"},
            {"rename", rename(0, "low"), ok, make_changes({kept})},
            {"rename to its own name", rename(0, "low"), ok, {}},
            {"rename to a taken one", rename(0, "notch"), error, {}, "already used"},
            {"restore the notch", restore(1), ok, make_changes({filter, filtered, typed})},
            {"noise", add_noise_step(NoiseMode::snr, 20, 8), ok, make_changes({working, noise, filtered, kept})},
            {"remove the first", remove(0), ok, make_changes({kept})},
            {"undo the removal", undo(), ok, make_changes({kept})},
            {"undo the noise", undo(), ok, make_changes({working, noise, filtered, kept})},
            {"redo the noise", redo(), ok, make_changes({working, noise, filtered, kept})},
            {"reset", reset(), ok, make_changes({working, noise, kept})},
            {"undo the reset", undo(), ok, make_changes({working, noise, kept})},
            {"undo the noise again", undo(), ok, make_changes({working, noise, filtered, kept})},
            {"undo the restore", undo(), ok, make_changes({filter, filtered})},
            {"undo the rename", undo(), ok, make_changes({kept})},
            {"undo the second keep", undo(), ok, make_changes({kept})},
            {"undo the first keep", undo(), ok, make_changes({kept})},
            {"nothing more to undo", undo(), warning, {}, "Nothing to undo."},
            {"redo the first keep", redo(), ok, make_changes({kept})},
            {"a new change", keep("[1]", "[1, 3]"), ok, make_changes({kept})},
            {"nothing to redo", redo(), warning, {}, "Nothing to redo."},
        },
        session);
    ASSERT_EQ(session.kept_designs().size(), 2u);
    // The rename to "low" was undone and not redone, so the first design has its automatic name
    // again.
    EXPECT_EQ(session.kept_designs()[0].name, "H1");
    EXPECT_EQ(session.kept_designs()[1].name, "H2");
    // The notch had been the second design, but its keep was undone, so the second place's name
    // and colour are free for the new design.
    EXPECT_EQ(session.kept_designs()[1].colour, 1u);
}

// What a step leaves, compared by samples: the state before it, when it is
// undone.
struct Snapshot {
    SessionState state;
    std::vector<KeptEntry> kept;
};

// Copies the state and the kept entries, so a snapshot stays as it is while the session goes on
// changing.
Snapshot snapshot(const Session& session)
{
    return {session.state(), kept_entries(session)};
}

void expect_same_work(const Snapshot& now, const Snapshot& then, const std::string& where)
{
    SCOPED_TRACE(where);
    // Two missing buffers are equal, one missing buffer is a difference, and otherwise the samples
    // decide. The order of the tests keeps a missing buffer from being dereferenced. Samples are
    // compared and not buffers, because undo and redo may compute a signal again and need only
    // reach equal values.
    const auto same = [](const SampleBuffer& a, const SampleBuffer& b) { return (!a && !b) || (a && b && *a == *b); };
    // The typed texts, the noise inputs and the playback choices are left out of the comparison on
    // purpose: undo does not bring typed texts back, as the table of the test above shows.
    const SessionState& a = now.state;
    const SessionState& b = then.state;
    EXPECT_TRUE(same(a.working_signal, b.working_signal));
    EXPECT_TRUE(same(a.filtered_audio, b.filtered_audio));
    EXPECT_EQ(a.current_filter, b.current_filter);
    EXPECT_EQ(a.applied_design, b.applied_design);
    EXPECT_EQ(a.design_freq_hz, b.design_freq_hz);
    EXPECT_EQ(a.output_scale, b.output_scale);
    EXPECT_EQ(a.has_noise, b.has_noise);
    EXPECT_EQ(a.noise_info, b.noise_info);
    if (a.has_noise && b.has_noise) {
        EXPECT_EQ(a.noise_settings, b.noise_settings);   // the settings of no noise mean nothing
    }
    EXPECT_EQ(a.noise_seed, b.noise_seed);
    // ASSERT, because the loop indexes both lists by the size of the first one.
    ASSERT_EQ(now.kept.size(), then.kept.size());
    for (std::size_t i = 0; i < now.kept.size(); ++i) {
        EXPECT_EQ(now.kept[i].name, then.kept[i].name);
        EXPECT_EQ(now.kept[i].colour, then.kept[i].colour);
        EXPECT_EQ(now.kept[i].design, then.kept[i].design);
        EXPECT_TRUE(same(now.kept[i].result, then.kept[i].result)) << now.kept[i].name;
    }
}

// Every undo gives back the work as it was before the step it undoes, and
// every redo the work after it, all the way down and up again.
TEST_F(SessionSequences, UndoWalksBackThroughEveryStepAndRedoForward)
{
    // The order matters. The rename, the restore and the remove use positions that exist only
    // after the two keeps, and each entry must really change something: a change without effect
    // would leave no step to undo and shift the comparison by one.
    const std::vector<std::function<Outcome(Session&)>> changes = {
        apply("[1]", "[1, 1]"),
        keep("[1, 0]", "[1, 0.1, 1]"),
        add_noise_step(NoiseMode::snr, 15, 21),
        keep("[1, 0, 3553057.6]", "[1, 188.5, 3553057.6]", "notch 2"),
        preset("bandstop"),
        rename(0, "band"),
        add_noise_step(NoiseMode::amplitude, -35, 22),
        restore(1),
        remove(0),
        reset(),
        apply("[1]", "[1e-3, 1]", "300"),
    };
    Session session;
    ASSERT_TRUE(session.load(files.tone_8k).ok());
    std::vector<Snapshot> after;
    // after[0] is the freshly loaded state and after[i] the state after i changes, so the 11
    // changes give 12 snapshots.
    after.push_back(snapshot(session));
    for (const auto& change : changes) {
        const Outcome outcome = change(session);
        // Stops at once on a refused change, since the snapshots and the undo steps would no
        // longer match one to one.
        ASSERT_TRUE(outcome.ok()) << outcome.message;
        after.push_back(snapshot(session));
    }
    EXPECT_EQ(session.undo_description(), "Undo apply filter");
    // The condition tests i and then lowers it, so the body sees 10 down to 0 and the unsigned
    // index never wraps while in use. Undoing change i, counted from 0, leads back to after[i],
    // the state before it.
    for (std::size_t i = changes.size(); i-- > 0;) {
        const Outcome step = session.undo();
        ASSERT_TRUE(step.ok()) << step.message;
        expect_same_work(snapshot(session), after[i], "undo to after step " + std::to_string(i));
        // The invariants are checked besides the snapshot, since they also cover what it omits,
        // such as the link between the typed and applied texts and design_edited().
        expect_invariants(session, "undo to after step " + std::to_string(i));
    }
    // After 11 undos nothing is left, although the session still has its recording: the load
    // before the changes cannot be undone.
    EXPECT_FALSE(session.can_undo());
    // Starts at 1, because the first redo leads from after[0] to after[1]. The noise steps must
    // bring back the same samples and the same seed, not a new draw.
    for (std::size_t i = 1; i <= changes.size(); ++i) {
        const Outcome step = session.redo();
        ASSERT_TRUE(step.ok()) << step.message;
        expect_same_work(snapshot(session), after[i], "redo to after step " + std::to_string(i));
        expect_invariants(session, "redo to after step " + std::to_string(i));
    }
    EXPECT_FALSE(session.can_redo());
}

// The saved-state counter: every change is unsaved work until the project
// is saved or opened; a failed save leaves it unsaved.
TEST_F(SessionSequences, SavingAndOpeningMarkTheWorkSaved)
{
    Session session;
    // A new session counts as saved, so it can be closed without a question about unsaved work.
    EXPECT_FALSE(session.has_unsaved_work());
    ASSERT_TRUE(session.load(files.tone_8k).ok());
    EXPECT_TRUE(session.has_unsaved_work());

    const fs::path project = scratch->file("saved.sorvane");
    // The parent folder does not exist, so the file cannot be written. The failure must neither
    // mark the work as saved nor store the path, or a later save would go to a place that never
    // worked.
    const Outcome failed = session.save_project(scratch->file("no/such/folder/p.sorvane"));
    EXPECT_EQ(failed.kind, error);
    EXPECT_TRUE(session.has_unsaved_work());
    EXPECT_TRUE(session.project_path().empty());

    ASSERT_TRUE(session.save_project(project).ok());
    EXPECT_FALSE(session.has_unsaved_work());
    EXPECT_EQ(session.project_path(), project);
    EXPECT_EQ(session.saved_revision(), session.revision());

    // A change that changes nothing leaves it saved; any other does not,
    // even one that is undone again.
    ASSERT_TRUE(session.edit_design(session.state().typed_design).ok());
    // The texts typed again were the present ones, so no change was reported and the revision
    // still equals the saved one.
    EXPECT_FALSE(session.has_unsaved_work());
    ASSERT_TRUE(session.set_segment(0.1, 0.2).ok());
    EXPECT_TRUE(session.has_unsaved_work());
    ASSERT_TRUE(session.save_project(project).ok());
    // If the save was at revision r, the noise makes it r + 1 and the undo r + 2, since an undo
    // counts as a change and does not turn the counter back. The work is unsaved although its
    // content equals the file.
    ASSERT_TRUE(session.add_noise({NoiseMode::snr, 20}, 3).ok());
    ASSERT_TRUE(session.undo().ok());
    EXPECT_TRUE(session.has_unsaved_work());

    Session opened;
    // Without a recording this is a warning and changes nothing; the edit in the next line is what
    // makes the work unsaved, so that opening has something to clear.
    ASSERT_TRUE(opened.apply_filter({"[1]", "[1]", "1.0"}).kind == warning);
    ASSERT_TRUE(opened.edit_design({"[2]", "[1]", "1.0"}).ok());
    ASSERT_TRUE(opened.has_unsaved_work());
    // Reading and opening are two steps: read_project makes the project from the file, and
    // open_project puts it into the session together with the path to remember.
    ASSERT_TRUE(opened.open_project(read_project(project), project).ok());
    EXPECT_FALSE(opened.has_unsaved_work());
    EXPECT_EQ(opened.project_path(), project);
    // The start comes from the segment 0.1 to 0.2 s, which was set after the first save, so it is
    // the second save that was read.
    EXPECT_EQ(opened.state().playback.start_s, 0.1);
    EXPECT_FALSE(opened.can_undo()) << "an opened project starts a new history";
}

}  // namespace
}  // namespace sorvane
