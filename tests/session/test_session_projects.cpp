// Kept designs and projects in the Session: a project captured from a state
// and opened in a fresh session gives the same state; a project that cannot
// be opened changes nothing; kept designs follow the working signal.
#include "session/project.h"
#include "session/session.h"

#include "dsp/filter_application.h"
#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <string_view>
#include <string>
#include <vector>

namespace sorvane {
namespace {

using testing::TempDir;

// Captures sessions as projects, opens them in other sessions and compares the two sides field by
// field. One table pairs a name with a function that builds a state to save and reopen; the other
// pairs a name with a function that spoils a good project, which must then be refused without a
// trace. Both tables end in expect_same_state, which compares samples through same_buffer because
// the sessions compute their buffers separately. The remaining tests work on a session with a
// chord loaded and cover the saved file, the rules for kept designs and the assignment that
// travels with the work.
bool same_buffer(const SampleBuffer& x, const SampleBuffer& y)
{
    // Two absent buffers count as equal, and an absent one differs from a present one. Settling
    // this first keeps the comparison below from dereferencing null.
    if (!x || !y)
        return !x && !y;
    return *x == *y;
}

// Every field of the state, buffers by their samples.
void expect_same_state(const Session& actual, const Session& expected)
{
    const SessionState& a = actual.state();
    const SessionState& e = expected.state();
    // Paths may be relative on one side and absolute on the other, because a project stores the
    // absolute one. Empty paths are compared as they stand, so that a session without a file does
    // not come to look like one in the current directory.
    if (a.recording_path.empty() || e.recording_path.empty())
        EXPECT_EQ(a.recording_path, e.recording_path);
    else
        EXPECT_EQ(std::filesystem::absolute(a.recording_path), std::filesystem::absolute(e.recording_path));
    EXPECT_TRUE(same_buffer(a.working_signal, e.working_signal)) << "working_signal";
    EXPECT_TRUE(same_buffer(a.clean_recording, e.clean_recording)) << "clean_recording";
    EXPECT_TRUE(same_buffer(a.filtered_audio, e.filtered_audio)) << "filtered_audio";
    EXPECT_EQ(a.sample_rate, e.sample_rate);
    EXPECT_EQ(a.current_filter, e.current_filter);
    EXPECT_EQ(a.applied_design, e.applied_design);
    EXPECT_EQ(a.typed_design, e.typed_design);
    EXPECT_EQ(a.noise_inputs, e.noise_inputs);
    EXPECT_EQ(a.playback, e.playback);
    EXPECT_EQ(a.spectrogram, e.spectrogram);
    EXPECT_EQ(a.generated_recording, e.generated_recording);
    EXPECT_EQ(a.spectrum_window, e.spectrum_window);
    EXPECT_EQ(a.design_freq_hz, e.design_freq_hz);
    EXPECT_EQ(a.has_noise, e.has_noise);
    EXPECT_EQ(a.noise_info, e.noise_info);
    EXPECT_EQ(a.noise_seed, e.noise_seed);
    // The settings are compared only when both sides have noise. A difference in has_noise itself
    // has already been reported above.
    if (a.has_noise && e.has_noise) {
        EXPECT_EQ(a.noise_settings.mode, e.noise_settings.mode);
        EXPECT_EQ(a.noise_settings.level_db, e.noise_settings.level_db);
    }
    // Returns from the helper when the sizes differ, so the loop cannot index past the end of the
    // shorter list.
    ASSERT_EQ(actual.kept_designs().size(), expected.kept_designs().size());
    for (std::size_t i = 0; i < actual.kept_designs().size(); ++i) {
        const KeptDesign& k = actual.kept_designs()[i];
        const KeptDesign& x = expected.kept_designs()[i];
        EXPECT_EQ(k.name, x.name);
        EXPECT_EQ(k.colour, x.colour);
        EXPECT_EQ(k.design, x.design);
        EXPECT_EQ(k.filter, x.filter);
        EXPECT_EQ(k.design_freq_hz, x.design_freq_hz);
        EXPECT_TRUE(same_buffer(k.filtered_audio, x.filtered_audio)) << "kept design " << k.name;
        EXPECT_TRUE(same_buffer(k.spectrum_db(), x.spectrum_db())) << "kept design " << k.name;
        EXPECT_EQ(k.error, x.error);
    }
}

// A chord of two tones at `rate`, so that band filters change it visibly.
void write_chord(const std::filesystem::path& path, int rate, std::size_t count)
{
    std::vector<double> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        // Time in seconds. The two amplitudes add up to at most 0.7, so the sum stays within full
        // scale in the 16-bit file.
        const double t = static_cast<double>(n) / rate;
        samples[n] = 0.4 * std::sin(2 * std::numbers::pi * 200 * t) + 0.3 * std::sin(2 * std::numbers::pi * 1500 * t);
    }
    testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, samples);
}

// Its design frequency is the chord's lower tone, 200 Hz, and that of band_pass the upper one,
// 1500 Hz. The two frequencies differ, so mixing them up would show.
const FilterDesign band_stop{"[1, 0, 1]", "[1, 0.1, 1]", "200"};
const FilterDesign low_pass{"[1]", "[1, 1]", "1.0"};
const FilterDesign band_pass{"[1, 0]", "[1, 0.1, 1]", "1500"};

// Starts each of its tests with 0.5 s of the chord loaded (4000 frames at 8000 Hz), without noise,
// filter or kept designs.
class SessionWithRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        write_chord(recording(), 8000, 4000);
        ASSERT_TRUE(session.load(recording()).ok());
    }
    // Gives the same path at each call, so a test can write over the file that the session has
    // already loaded.
    [[nodiscard]] std::filesystem::path recording() const { return dir.file("chord.wav"); }

    // Declared before session, so the directory outlives it.
    TempDir dir;
    Session session;
};

// ---- Projects: capture, write, read, open ----------------------------------

struct ProjectStateCase {
    // Becomes part of the GoogleTest name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    // Returns nothing, as ASSERT needs; a failed ASSERT leaves only the builder, and the test has
    // to check for it afterwards.
    std::function<void(Session&, const std::filesystem::path& recording)> build;
};

// Each builder starts from an empty session, and those that need the recording load it themselves.
// The ones that ignore the path show that a project can do without a file.
const ProjectStateCase project_states[] = {
    {"recording_only", [](Session& s, const auto& rec) { ASSERT_TRUE(s.load(rec).ok()); }},
    {"applied_band_stop",
     [](Session& s, const auto& rec) {
         ASSERT_TRUE(s.load(rec).ok());
         ASSERT_TRUE(s.apply_filter(band_stop).ok());
     }},
    {"seeded_snr_noise_filter_and_kept_designs",
     [](Session& s, const auto& rec) {
         ASSERT_TRUE(s.load(rec).ok());
         // The noise comes first here: added after the apply, it would clear the filtered result
         // that this case is meant to save.
         ASSERT_TRUE(s.add_noise({NoiseMode::snr, 15.0}, 1234).ok());
         ASSERT_TRUE(s.keep_design(low_pass).ok());
         ASSERT_TRUE(s.keep_design(band_pass, "peak at 1.5 kHz").ok());
         ASSERT_TRUE(s.apply_filter(band_stop).ok());
     }},
    {"seeded_amplitude_noise_after_the_filter",
     [](Session& s, const auto& rec) {
         ASSERT_TRUE(s.load(rec).ok());
         ASSERT_TRUE(s.apply_filter(band_pass).ok());
         ASSERT_TRUE(s.keep_design(band_pass).ok());
         // Leaves H applied but without a result. The project has to tell these two facts apart,
         // or opening it would compute a result that the original did not have.
         ASSERT_TRUE(s.add_noise({NoiseMode::amplitude, -30.0}, 99).ok());   // clears filtered_audio
     }},
    // The seed the session drew is stored, so the same noise comes back.
    {"unseeded_noise_as_the_window_adds_it",
     [](Session& s, const auto& rec) {
         ASSERT_TRUE(s.load(rec).ok());
         ASSERT_TRUE(s.add_noise({NoiseMode::snr, 5.0}).ok());
         ASSERT_TRUE(s.apply_filter(low_pass).ok());
     }},
    // Everything typed but not applied, and every playback choice.
    {"typed_texts_noise_inputs_and_playback_choices",
     [](Session& s, const auto& rec) {
         ASSERT_TRUE(s.load(rec).ok());
         ASSERT_TRUE(s.apply_filter(band_stop).ok());
         // The open bracket and the word for a frequency would not parse. Editing stores texts as
         // typed and still succeeds, so they must survive the file unchanged too.
         ASSERT_TRUE(s.edit_design({"[1, 0", "[1, 2, 1]", "fifty"}).ok());
         ASSERT_TRUE(s.set_noise_inputs({NoiseMode::amplitude, "35", "-22.5"}).ok());
         ASSERT_TRUE(s.set_segment(0.2, 0.3).ok());
         // Copied after the segment is set, so that handing the choices back changes the two flags
         // and keeps the segment.
         PlaybackChoices playback = s.state().playback;
         playback.loop = true;
         playback.match_loudness = true;
         ASSERT_TRUE(s.set_playback(playback).ok());
         ASSERT_TRUE(s.set_spectrum_window(SpectrumWindow::rectangular).ok());
     }},
    // Colours stay with their designs when one before them goes.
    {"kept_colours_after_a_removal",
     [](Session& s, const auto& rec) {
         ASSERT_TRUE(s.load(rec).ok());
         ASSERT_TRUE(s.keep_design(low_pass).ok());
         ASSERT_TRUE(s.keep_design(band_pass).ok());
         ASSERT_TRUE(s.keep_design(band_stop).ok());
         ASSERT_TRUE(s.remove_design(0).ok());
         // The colours in list order are now 1, 2, 0. Numbering them by position on opening would
         // give 0, 1, 2 and fail the comparison.
         ASSERT_TRUE(s.keep_design(low_pass, "again").ok());   // takes the free colour 0, at the end
     }},
    // How the spectrogram was looked at goes with the work.
    {"spectrogram_choices",
     [](Session& s, const auto& rec) {
         ASSERT_TRUE(s.load(rec).ok());
         SpectrogramChoices choices;
         choices.settings = {{WindowKind::kaiser, 5.5}, 512, 50.0, SpectrogramScaling::magnitude};
         choices.scale = FrequencyScale::mel;
         choices.colours = SpectrogramColours::greyscale;
         choices.db_range = 60.0;
         choices.panes = SpectrogramPanes::filtered;
         ASSERT_TRUE(s.set_spectrogram(choices).ok());
     }},
    // A generated recording is made again from its parameters, sample for
    // sample, with the noise and the filter on it; no file is needed.
    {"generated_pink_noise_with_noise_and_filter",
     [](Session& s, const auto&) {
         TestSignalRequest request;
         request.kind = TestSignalKind::pink;
         request.duration_s = 0.5;
         request.sample_rate = 8000;
         // A fixed seed for the generated noise; the 10 dB noise added on top has a seed of its
         // own, 5, and both must reach the project.
         request.seed = 77;
         ASSERT_TRUE(s.generate(request).ok());
         ASSERT_TRUE(s.add_noise({NoiseMode::snr, 10.0}, 5).ok());
         ASSERT_TRUE(s.keep_design(low_pass).ok());
         ASSERT_TRUE(s.apply_filter(band_stop).ok());
     }},
    {"generated_log_sweep",
     [](Session& s, const auto&) {
         TestSignalRequest request;
         request.kind = TestSignalKind::sweep;
         request.frequencies_hz = {50.0};
         // The sweep runs from 50 to 3000 Hz, below the 4000 Hz that is half its rate, and 0.75 s
         // at 8000 Hz makes 6000 samples.
         request.to_hz = 3000.0;
         request.log_sweep = true;
         request.amplitude = 0.8;
         request.duration_s = 0.75;
         request.sample_rate = 8000;
         ASSERT_TRUE(s.generate(request).ok());
     }},
    {"preset_texts_without_recording",
     [](Session& s, const auto&) { ASSERT_TRUE(s.load_preset("bandstop", FilterDesign{}).ok()); }},
};

class ProjectStates : public ::testing::TestWithParam<ProjectStateCase> {};

// Each state goes through a real file, so the writer and the reader are tested along with
// capturing and opening.
TEST_P(ProjectStates, OpeningTheSavedProjectRestoresTheSameState)
{
    TempDir dir;
    write_chord(dir.file("chord.wav"), 8000, 4000);
    Session original;
    // An ASSERT that fails inside the builder returns only from the builder; the check after it
    // stops the test before a half-built state is saved.
    GetParam().build(original, dir.file("chord.wav"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    write_project(dir.file("p.sorvane"), original.to_project());
    const Project read = read_project(dir.file("p.sorvane"));
    EXPECT_EQ(read.playback, original.state().playback);
    // The recording on disk is the one that was loaded, so its check agrees and the reader has
    // nothing to warn about.
    EXPECT_TRUE(read.warnings.empty());

    Session opened;
    ASSERT_TRUE(opened.load_preset("allpass", FilterDesign{}).ok());   // something to replace
    const Outcome outcome = opened.open_project(read);
    ASSERT_TRUE(outcome.ok()) << outcome.message;
    // The three flags are expected for each case, even one without kept designs, because opening
    // replaces the whole work and not just the parts the project fills.
    EXPECT_TRUE(outcome.changes.recording && outcome.changes.filter && outcome.changes.kept_designs);
    expect_same_state(opened, original);
}

// The generator names each test after its case, so a failure shows the state by name and not by
// index.
INSTANTIATE_TEST_SUITE_P(States, ProjectStates, ::testing::ValuesIn(project_states),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_F(SessionWithRecording, ToProjectRecordsTheRecordingsSizeAndHashAndTheNoise)
{
    // Noise alone, without a filter, so that the two design expectations further down have an
    // unapplied design to look at.
    ASSERT_TRUE(session.add_noise({NoiseMode::amplitude, -40.0}, 7).ok());
    const Project project = session.to_project();
    EXPECT_EQ(project.recording_path, std::filesystem::absolute(recording()));
    ASSERT_TRUE(project.recording_check);
    // Compared with the size of the file on disk, which shows that the check describes the file
    // and not the decoded samples.
    EXPECT_EQ(project.recording_check->size_bytes, std::filesystem::file_size(recording()));
    EXPECT_EQ(*project.recording_check, check_recording(recording()));
    ASSERT_TRUE(project.noise);
    EXPECT_EQ(project.noise->settings.mode, NoiseMode::amplitude);
    EXPECT_EQ(project.noise->seed, 7u);
    EXPECT_FALSE(project.applied_design);
    EXPECT_FALSE(project.design_filtered);

    // The check is of the file the work was done on, taken as it was
    // loaded: a recording edited since makes the saved project say so when
    // it is opened, and saving reads no file.
    const RecordingCheck loaded = *project.recording_check;
    // The new file has 1000 more frames of 16-bit mono, 2000 bytes of samples, so its size changes
    // and not just its hash.
    write_chord(recording(), 8000, 5000);
    // Without a real difference between the two checks, the expectations below would pass for a
    // session that had read the file again.
    ASSERT_NE(check_recording(recording()), loaded);
    const auto saved = dir.file("work.sorvane");
    ASSERT_TRUE(session.save_project(saved).ok());
    EXPECT_EQ(session.to_project().recording_check, loaded);
    const Project read = read_project(saved);
    // A changed recording is reported as a warning and the project is still read; refusing it
    // would stop at the line above.
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_NE(read.warnings[0].find("has changed since the project was saved"), std::string::npos) << read.warnings[0];
}

struct OpenRefusalCase {
    const char* name;
    // Breaks one thing in a project that would otherwise open. The folder lets a case place files
    // of its own beside the recording.
    std::function<void(Project&, const std::filesystem::path& folder)> spoil;
    // The start of the expected message. Where it ends in ": ", the test also demands that a
    // reason follows.
    const char* message_start;
};

const OpenRefusalCase open_refusals[] = {
    {"missing_recording", [](Project& p, const auto& folder) { p.recording_path = folder / "gone.wav"; },
     "the project's recording could not be loaded: "},
    {"recording_not_audio",
     [](Project& p, const auto& folder) {
         // The stream is a temporary, so the file is written and closed at the end of this
         // statement, before anything tries to load it.
         std::ofstream(folder / "notes.wav") << "not audio";
         p.recording_path = folder / "notes.wav";
     },
     "the project's recording could not be loaded: "},
    {"design_beyond_nyquist",
     [](Project& p, const auto&) {
         // 4000 Hz is exactly half of the chord's 8000 Hz rate: the limit itself is already
         // refused, not only what lies above it.
         p.applied_design = FilterDesign{"[1]", "[1, 1]", "4000"};
     },
     "the project's design could not be applied: "},
    {"kept_design_unparsable", [](Project& p, const auto&) { p.kept_designs.push_back({"H3", {"[1, abc]", "[1]", "1"}}); },
     "the kept design 'H3' could not be restored: "},
    {"kept_names_clash", [](Project& p, const auto&) { p.kept_designs.push_back({"H1", low_pass}); },
     "the kept design 'H1' could not be restored: the name 'H1' is already used by another kept design"},
    {"noise_level_not_finite", [](Project& p, const auto&) { p.noise = ProjectNoise{{NoiseMode::snr, INFINITY}, 1}; },
     "the project's noise could not be added: "},
    {"kept_designs_without_recording", [](Project& p, const auto&) { p.recording_path.clear(); },
     "the project keeps designs but names no recording to apply them to"},
    {"generated_signal_out_of_range",
     [](Project& p, const auto&) {
         // The path is cleared so that the test signal is the project's only source for a
         // recording.
         p.recording_path.clear();
         TestSignalRequest request;
         request.frequencies_hz = {30000.0};   // beyond half of 44.1 kHz
         p.generated_recording = request;
     },
     "the project's test signal could not be generated: The frequency must lie between 0 and 22050.0 Hz"},
    {"spectrogram_size_out_of_range", [](Project& p, const auto&) { p.spectrogram.settings.size = 16; },
     "the project's spectrogram settings cannot be used: "},
};

class OpenRefusal : public ::testing::TestWithParam<OpenRefusalCase> {};

// Opens a spoiled project in a session full of other work, then compares that session with a twin
// built by the same calls.
TEST_P(OpenRefusal, ClearErrorAndNothingChanged)
{
    TempDir dir;
    write_chord(dir.file("chord.wav"), 8000, 4000);
    // Differs from the project's recording in rate and length, so a recording taken over before
    // the failure would show in several fields.
    write_chord(dir.file("other.wav"), 16000, 3000);

    Project project;
    // A complete project up to here: recording, applied design with its result, and one kept
    // design. The failure therefore comes from what spoil changes next.
    project.recording_path = dir.file("chord.wav");
    project.design = band_stop;
    project.applied_design = band_stop;
    project.design_filtered = true;
    project.kept_designs = {{"H1", band_pass}};
    GetParam().spoil(project, dir.path());

    Session session;
    ASSERT_TRUE(session.load(dir.file("other.wav")).ok());
    ASSERT_TRUE(session.add_noise({NoiseMode::snr, 10.0}, 5).ok());
    ASSERT_TRUE(session.keep_design(low_pass, "mine").ok());
    ASSERT_TRUE(session.apply_filter(band_pass).ok());
    // Built by repeating the calls, so it shares nothing with the session under test. The fixed
    // seed 5 is what makes the two noisy signals equal.
    Session before;
    ASSERT_TRUE(before.load(dir.file("other.wav")).ok());
    ASSERT_TRUE(before.add_noise({NoiseMode::snr, 10.0}, 5).ok());
    ASSERT_TRUE(before.keep_design(low_pass, "mine").ok());
    ASSERT_TRUE(before.apply_filter(band_pass).ok());

    const Outcome outcome = session.open_project(project);
    EXPECT_EQ(outcome.kind, Outcome::Kind::error);
    EXPECT_TRUE(outcome.message.starts_with(GetParam().message_start)) << outcome.message;
    // A start that ends in ": " is only an introduction. Without this check, an error with an
    // empty reason would pass.
    if (std::string_view(GetParam().message_start).ends_with(": ")) {
        EXPECT_GT(outcome.message.size(), std::string(GetParam().message_start).size()) << "no reason given";
    }
    EXPECT_FALSE(outcome.changes.any());
    expect_same_state(session, before);
}

INSTANTIATE_TEST_SUITE_P(BadProjects, OpenRefusal, ::testing::ValuesIn(open_refusals),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// A project as the first version of the file wrote it opens as the state
// it was saved from: the same actions give the same state, the texts typed
// are the applied ones, the duration becomes the duration entry's text.
TEST_F(SessionWithRecording, AVersionOneProjectOpensAsTheWorkItWasSavedFrom)
{
    // The recording's path is relative and is expected to be found beside the project file. The
    // temporary stream closes the file at the end of the statement, before it is read.
    std::ofstream(dir.file("old.sorvane")) << R"({
  "format": "sorvane-project",
  "format_version": 1,
  "recording": { "path": "chord.wav" },
  "design": { "numerator": "[1, 0, 1]", "denominator": "[1, 0.1, 1]", "design_frequency": "200",
              "applied": true, "filtered": true },
  "noise": { "mode": "snr", "level_db": 15.0, "seed": 1234 },
  "kept_designs": [
    { "name": "H1", "numerator": "[1]", "denominator": "[1, 1]", "design_frequency": "1.0" },
    { "name": "peak", "numerator": "[1, 0]", "denominator": "[1, 0.1, 1]", "design_frequency": "1500" }
  ],
  "playback_duration_s": 2.25
})";
    Session opened;
    // A file older than the window choice opens with Hann, whatever was chosen before.
    ASSERT_TRUE(opened.set_spectrum_window(SpectrumWindow::rectangular).ok());
    // The project's own path goes in as well, as it would for a file the user opened.
    const Outcome outcome = opened.open_project(read_project(dir.file("old.sorvane")), dir.file("old.sorvane"));
    ASSERT_TRUE(outcome.ok()) << outcome.message;

    // The fixture's session repeats the saved work by hand. The filter comes after the noise
    // because noise would clear its result, and the file says "filtered": true.
    ASSERT_TRUE(session.add_noise({NoiseMode::snr, 15.0}, 1234).ok());
    ASSERT_TRUE(session.keep_design(low_pass).ok());
    ASSERT_TRUE(session.keep_design(band_pass, "peak").ok());
    ASSERT_TRUE(session.apply_filter(band_stop).ok());
    // The level 15.0 from the file becomes the text of the SNR entry. The file says nothing of the
    // amplitude entry, which is expected to hold "-40.0".
    ASSERT_TRUE(session.set_noise_inputs({NoiseMode::snr, "15.0", "-40.0"}).ok());
    // The duration 2.25 becomes a text; the start and the two flags, which the file does not have,
    // are 0.0 and false.
    ASSERT_TRUE(session.set_playback({0.0, "2.25", false, false}).ok());
    expect_same_state(opened, session);
    EXPECT_FALSE(opened.design_edited());
    EXPECT_FALSE(opened.has_unsaved_work());

    // Saved again, it is a file of the present version that opens the same.
    ASSERT_TRUE(opened.save_project(dir.file("new.sorvane")).ok());
    // The version is read from the new file itself, so saving must write the present format and
    // not hand on the version 1 it was opened from.
    EXPECT_EQ(read_project(dir.file("new.sorvane")).format_version, project_format_version);
    Session again;
    ASSERT_TRUE(again.open_project(read_project(dir.file("new.sorvane"))).ok());
    expect_same_state(again, session);
}

// Typed texts that were never applied come back as typed beside the H that
// was; a kept design's colour comes back even when it is not the one a
// fresh keep would give.
TEST_F(SessionWithRecording, TypedTextsAndColoursComeBackAsSaved)
{
    ASSERT_TRUE(session.keep_design(low_pass).ok());
    ASSERT_TRUE(session.keep_design(band_pass).ok());
    ASSERT_TRUE(session.remove_design(0).ok());   // H2 keeps colour 1
    ASSERT_TRUE(session.apply_filter(band_stop).ok());
    // Only the middle coefficient of the denominator differs from the applied design, 0.5 in place
    // of 0.1, which is enough to count as edited.
    ASSERT_TRUE(session.edit_design({"[1, 0, 1]", "[1, 0.5, 1]", "200"}).ok());
    ASSERT_TRUE(session.save_project(dir.file("p.sorvane")).ok());

    Session opened;
    ASSERT_TRUE(opened.open_project(read_project(dir.file("p.sorvane"))).ok());
    EXPECT_EQ(opened.state().applied_design, band_stop);
    EXPECT_EQ(opened.state().typed_design, (FilterDesign{"[1, 0, 1]", "[1, 0.5, 1]", "200"}));
    EXPECT_TRUE(opened.design_edited());
    ASSERT_EQ(opened.kept_designs().size(), 1u);
    // A first keep in an empty list would take colour 0, so the 1 can only have come from the
    // file.
    EXPECT_EQ(opened.kept_designs()[0].colour, 1u);
    EXPECT_EQ(opened.kept_designs()[0].name, "H2");
}

// ---- Kept designs -----------------------------------------------------------

TEST(KeptDesigns, NeedARecording)
{
    // Keeping needs a signal to compute the design's result on. Without one it is refused with a
    // warning, and the list stays empty.
    Session session;
    const Outcome outcome = session.keep_design(low_pass);
    EXPECT_EQ(outcome.kind, Outcome::Kind::warning);
    EXPECT_EQ(outcome.message, "Please load an audio file first.");
    EXPECT_TRUE(session.kept_designs().empty());
}

TEST_F(SessionWithRecording, KeepsUnderFreeDefaultNamesUpToEight)
{
    // The same design is kept three times and accepted each time: names must differ, designs need
    // not.
    for (int i = 0; i < 3; ++i) {
        const Outcome kept = session.keep_design(low_pass);
        ASSERT_TRUE(kept.ok()) << kept.message;
        EXPECT_EQ(kept.changes, (Changes{.kept_designs = true}));
    }
    ASSERT_TRUE(session.remove_design(0).ok());
    // The default name is the first free one, while the place in the list is the end, hence the
    // order H2, H3, H1 below.
    ASSERT_TRUE(session.keep_design(band_pass).ok());   // "H1" is free again
    std::vector<std::string> names;
    for (const KeptDesign& k : session.kept_designs())
        names.push_back(k.name);
    EXPECT_EQ(names, (std::vector<std::string>{"H2", "H3", "H1"}));

    // The assertion in the loop also ends it: if a keep failed, the size would stop growing and
    // the loop would not finish.
    while (session.kept_designs().size() < max_kept_designs)
        ASSERT_TRUE(session.keep_design(band_stop).ok());
    const Outcome ninth = session.keep_design(low_pass);
    EXPECT_EQ(ninth.kind, Outcome::Kind::warning);
    // The 8 is written out in the expected text, so a change of max_kept_designs has to be made
    // here too.
    EXPECT_EQ(ninth.message, "At most 8 designs can be kept; remove one first.");
    EXPECT_EQ(session.kept_designs().size(), max_kept_designs);
}

TEST_F(SessionWithRecording, AKeptDesignHasItsOwnResultAndLeavesTheCurrentFilterAlone)
{
    ASSERT_TRUE(session.apply_filter(band_stop).ok());
    const SessionState before = session.state();
    ASSERT_TRUE(session.keep_design(band_pass).ok());
    // Compared as buffers and not by samples: keeping must leave the very same result in place,
    // not compute an equal one.
    EXPECT_EQ(session.state().filtered_audio, before.filtered_audio);
    EXPECT_EQ(session.state().applied_design, before.applied_design);

    const KeptDesign& kept = session.kept_designs().at(0);
    EXPECT_EQ(kept.filter.num, (std::vector<double>{1, 0}));
    EXPECT_EQ(kept.design_freq_hz, 1500.0);
    // The expected result comes straight from the filter function, with the fixture's 8000 Hz rate
    // and the 1500 Hz of band_pass.
    const SampleBuffer expected = apply_filter(kept.filter, *session.state().working_signal, 8000, 1500.0);
    EXPECT_TRUE(same_buffer(kept.filtered_audio, expected));
    // The band-stop result is still the current one, so this would catch a kept design that was
    // given the current filter's audio.
    EXPECT_FALSE(same_buffer(kept.filtered_audio, before.filtered_audio));
}

TEST_F(SessionWithRecording, KeepingABadDesignFailsWithTheParsersMessage)
{
    const Outcome outcome = session.keep_design({"[1, abc]", "[1]", "1.0"});
    EXPECT_EQ(outcome.kind, Outcome::Kind::error);
    // The parser's message comes through without a prefix here, whereas opening a project puts the
    // design's name in front of it.
    EXPECT_TRUE(outcome.message.starts_with("Invalid coefficient format")) << outcome.message;
    EXPECT_TRUE(session.kept_designs().empty());
}

TEST_F(SessionWithRecording, RestoringInstallsTheKeptDesignAndItsResult)
{
    ASSERT_TRUE(session.keep_design(band_pass).ok());
    // Installs another H first, so that the restore has something to replace.
    ASSERT_TRUE(session.apply_filter(band_stop).ok());
    const Outcome restored = session.restore_design(0);
    ASSERT_TRUE(restored.ok()) << restored.message;
    // kept_designs is not flagged, since restoring copies a design out of the list and leaves the
    // list as it was.
    EXPECT_EQ(restored.changes, (Changes{.filter = true, .filtered_result = true, .typed_design = true}));
    EXPECT_EQ(session.state().applied_design, band_pass);
    EXPECT_EQ(session.state().typed_design, band_pass);
    EXPECT_EQ(session.state().design_freq_hz, 1500.0);
    EXPECT_EQ(session.state().current_filter->den, (std::vector<double>{1, 0.1, 1}));
    // The restored result is the kept design's own buffer, so nothing is computed again. The
    // direct session below checks that its samples are right.
    EXPECT_EQ(session.state().filtered_audio, session.kept_designs()[0].filtered_audio);

    // The same as applying those texts now.
    Session direct;
    ASSERT_TRUE(direct.load(recording()).ok());
    ASSERT_TRUE(direct.apply_filter(band_pass).ok());
    EXPECT_TRUE(same_buffer(session.state().filtered_audio, direct.state().filtered_audio));
}

TEST_F(SessionWithRecording, KeptResultsFollowTheWorkingSignal)
{
    ASSERT_TRUE(session.keep_design(band_pass).ok());
    // Taken before the noise, to be compared by samples after the reset has computed the kept
    // result anew.
    const SampleBuffer clean_result = session.kept_designs()[0].filtered_audio;

    const Outcome noisy = session.add_noise({NoiseMode::snr, 10.0}, 3);
    ASSERT_TRUE(noisy.ok());
    EXPECT_TRUE(noisy.changes.kept_designs);
    const SampleBuffer expected =
        apply_filter(session.kept_designs()[0].filter, *session.state().working_signal, 8000, 1500.0);
    EXPECT_TRUE(same_buffer(session.kept_designs()[0].filtered_audio, expected));
    // Without this, a kept design that ignored the noise could go unnoticed if the expected buffer
    // were wrong in the same way.
    EXPECT_FALSE(same_buffer(session.kept_designs()[0].filtered_audio, clean_result));

    const Outcome reset = session.reset_to_original();
    ASSERT_TRUE(reset.ok());
    EXPECT_TRUE(reset.changes.kept_designs);
    EXPECT_TRUE(same_buffer(session.kept_designs()[0].filtered_audio, clean_result));
}

TEST_F(SessionWithRecording, AKeptDesignThatNoLongerFitsTheRecordingStaysButCannotBeRestored)
{
    ASSERT_TRUE(session.keep_design(band_pass).ok());   // designed at 1500 Hz
    write_chord(dir.file("low_rate.wav"), 2000, 1000);   // half the rate is 1000 Hz
    const Outcome loaded = session.load(dir.file("low_rate.wav"));
    // One kept design that cannot be computed does not make the load fail; it loses its result and
    // records the reason instead.
    ASSERT_TRUE(loaded.ok());
    EXPECT_TRUE(loaded.changes.kept_designs);

    // The reference is used until the refused restore, which leaves the list alone. After the next
    // load the design is fetched again.
    const KeptDesign& kept = session.kept_designs().at(0);
    EXPECT_FALSE(kept.filtered_audio);
    EXPECT_FALSE(kept.error.empty());

    // low_pass is designed at 1.0 Hz and fits the 2000 Hz recording, so there is an H and a result
    // for the failed restore to leave alone.
    ASSERT_TRUE(session.apply_filter(low_pass).ok());
    const SessionState before = session.state();
    const Outcome restored = session.restore_design(0);
    EXPECT_EQ(restored.kind, Outcome::Kind::error);
    // Restoring repeats the reason stored when the recording was loaded.
    EXPECT_EQ(restored.message, kept.error);
    EXPECT_EQ(session.state().applied_design, before.applied_design);
    EXPECT_EQ(session.state().filtered_audio, before.filtered_audio);

    // Back at a rate where it fits, it has a result again.
    ASSERT_TRUE(session.load(recording()).ok());
    EXPECT_TRUE(session.kept_designs().at(0).filtered_audio);
    EXPECT_TRUE(session.kept_designs().at(0).error.empty());
}

TEST_F(SessionWithRecording, RenameTrimsAndRefusesEmptyLongAndTakenNames)
{
    ASSERT_TRUE(session.keep_design(low_pass).ok());
    ASSERT_TRUE(session.keep_design(band_pass).ok());

    const Outcome renamed = session.rename_design(1, "  peak  ");
    ASSERT_TRUE(renamed.ok());
    EXPECT_TRUE(renamed.changes.kept_designs);
    EXPECT_EQ(session.kept_designs()[1].name, "peak");
    // The design being renamed is left out of the search for clashes, so its own name is accepted,
    // and nothing is reported as changed.
    EXPECT_FALSE(session.rename_design(1, "peak").changes.any());   // its own name again

    struct Bad {
        std::string name;
        std::string message;
    };
    // Blanks are trimmed before the name is judged, so " \t " counts as empty. The 41 characters
    // are one more than the limit of 40.
    const Bad bad[] = {
        {"", "a kept design needs a name"},
        {" \t ", "a kept design needs a name"},
        {"H1", "the name 'H1' is already used by another kept design"},
        {std::string(41, 'x'), "the name '" + std::string(41, 'x') + "' is too long; use at most 40 characters"},
    };
    for (const Bad& b : bad) {
        const Outcome outcome = session.rename_design(1, b.name);
        EXPECT_EQ(outcome.kind, Outcome::Kind::error) << b.name;
        EXPECT_EQ(outcome.message, b.message);
        EXPECT_EQ(session.kept_designs()[1].name, "peak");
    }
    // Keeping under a chosen name obeys the same rule as renaming, with the same message, and a
    // refused keep adds nothing to the list.
    EXPECT_EQ(session.keep_design(band_stop, "peak").message, "the name 'peak' is already used by another kept design");
    EXPECT_EQ(session.kept_designs().size(), 2u);
}

// ---- Hand-ins ------------------------------------------------------------------

TEST_F(SessionWithRecording, TheAssignmentGoesWithTheWorkIntoTheProjectAndBack)
{
    // The last field is the student id, left empty so that the project does not count as a hand-in
    // yet.
    const HandIn hand_in{"hum-1", std::string(64, 'a'), ""};
    // Without a student id the project is no hand-in yet.
    session.set_student_id("ignored");   // no assignment: nothing
    EXPECT_FALSE(session.assignment());
    session.set_assignment(AssignmentWork{dir.file("task.json"), hand_in});
    // An assignment alone is not enough: the project carries a hand-in only once the student id is
    // set.
    EXPECT_FALSE(session.to_project().hand_in);
    session.set_student_id("s17");
    ASSERT_TRUE(session.apply_filter({"[1]", "[1, 100]", "10"}).ok());
    const std::filesystem::path path = dir.file("work.sorvane");
    write_project(path, session.to_project());
    const Project read = read_project(path);
    ASSERT_TRUE(read.hand_in);
    EXPECT_EQ(*read.hand_in, (HandIn{"hum-1", std::string(64, 'a'), "s17"}));

    // Opened into a session working on the same assignment: its file stays;
    // into a fresh one: the hand-in, without a file.
    session.set_student_id("other");
    ASSERT_TRUE(session.open_project(read).ok());
    // The id typed in the session, "other", gives way to the project's "s17", while the path of
    // the task file, which the project does not carry, is kept.
    EXPECT_EQ(*session.assignment(), (AssignmentWork{dir.file("task.json"), *read.hand_in}));
    Session fresh;
    ASSERT_TRUE(fresh.open_project(read).ok());
    // A fresh session has no task file to keep, so the path is empty beside the hand-in it took
    // from the project.
    EXPECT_EQ(*fresh.assignment(), (AssignmentWork{{}, *read.hand_in}));
    // A project that is no hand-in leaves the assignment as it is.
    Project plain = read;
    // Only the copy loses its hand-in. Opening it must not wipe the "s17" that the session already
    // holds.
    plain.hand_in.reset();
    ASSERT_TRUE(fresh.open_project(plain).ok());
    EXPECT_EQ(fresh.assignment()->hand_in.student_id, "s17");
}

}  // namespace
}  // namespace sorvane
