// The project file on its own: what is written reads back the same, paths
// travel with the project's folder, and every bad file is refused with a
// message that names the file and what is wrong.
#include "session/project.h"

#include "base/error.h"
#include "support/cli_runner.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

using testing::TempDir;
using testing::read_text;

// Binary mode keeps the bytes as given, which matters for tests that count columns or sizes. The
// stream is a temporary, so it is flushed and closed when the statement ends and the file can be
// read at once.
void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Turns a refusal into a text that can be compared. A file that is accepted gives "(no error)", so
// the comparison fails and shows why; an exception of another type is not caught here and fails
// the test by itself.
std::string error_of(const std::filesystem::path& path)
{
    try {
        (void)read_project(path);
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Sets nearly every part of a project to something other than a plain default, so that a field
// lost on the way to the file or back shows up in a comparison. The recording must have been
// written already, because its check is taken here from the file's contents.
Project full_project(const std::filesystem::path& recording)
{
    Project p;
    p.recording_path = recording;
    p.recording_check = check_recording(recording);
    p.design = {"[1, 0, 1]", "[1, 0.1, 1]", "1000"};
    p.applied_design = p.design;
    p.design_filtered = true;
    // The seed is 2^64 - 1, the largest allowed. A double cannot hold it and would round it to
    // 2^64, so the seed has to stay an integer all the way through the file.
    p.noise = ProjectNoise{{NoiseMode::amplitude, -37.5}, 18446744073709551615ULL};
    p.noise_inputs = {NoiseMode::amplitude, "25", "-37.5"};
    // The second name goes beyond ASCII, and its colour is 0, which must come back as a colour and
    // not as "no colour given". The two colours differ because a file in which two kept designs
    // share one is refused.
    p.kept_designs = {{"H1", {"[1]", "[1, 1]", "1.0"}, 3}, {"low pass ☺", {"[1]", "[1e-3, 1]", "12.5"}, 0}};
    // The duration is a text, so "0.300" must keep its trailing zeros; stored as a number it would
    // come back as 0.3.
    p.playback = {2.0, "0.300", true, true};
    p.spectrum_window = SpectrumWindow::rectangular;
    return p;
}

// The project file stores this hash of the recording. If the function gave other values,
// recordings that never changed would be reported as changed when older projects are opened. Empty
// input returns the starting value of the hash, as no byte has been mixed in.
TEST(Fnv1a64, KnownValues)
{
    // The published test values of 64-bit FNV-1a.
    EXPECT_EQ(fnv1a_64({}), 0xcbf29ce484222325ULL);
    const std::string a = "a";
    // The hash takes unsigned bytes, while a string holds char; viewing the same memory as
    // unsigned char is allowed by the language and copies nothing.
    EXPECT_EQ(fnv1a_64(std::span(reinterpret_cast<const unsigned char*>(a.data()), a.size())),
              0xaf63dc4c8601ec8cULL);
    const std::string foobar = "foobar";
    EXPECT_EQ(fnv1a_64(std::span(reinterpret_cast<const unsigned char*>(foobar.data()), foobar.size())),
              0x85944171f73967e8ULL);
}

// A case holds a function instead of a finished Project, because the recording's path is known
// only once the running test has made its temporary folder. Lambdas without captures convert to
// this plain function pointer, as does full_project.
struct RoundTripCase {
    const char* name;
    Project (*make)(const std::filesystem::path& recording);
};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
const RoundTripCase round_trip_cases[] = {
    {"defaults_without_recording", [](const std::filesystem::path&) { return Project{}; }},
    {"recording_and_design_not_applied",
     [](const std::filesystem::path& recording) {
         // The design was typed but never applied, so applied_design stays empty. The texts hold a
         // line break, other separators and outer spaces, which must come back exactly as typed.
         // The recording has a path and no check.
         Project p;
         p.recording_path = recording;
         p.design = {"1, 2,\n3", "[4 5 6]", " 2e3 "};
         return p;
     }},
    {"snr_noise_without_seed",
     [](const std::filesystem::path& recording) {
         Project p;
         p.recording_path = recording;
         // A noise without a seed is a state of its own: it must read back as nullopt, not as seed
         // 0.
         p.noise = ProjectNoise{{NoiseMode::snr, 20.0}, std::nullopt};
         p.playback.duration_text = "0.1";
         return p;
     }},
    // What the boxes and the noise group hold beside what was applied and
    // added, texts as typed, even ones that do not read as numbers.
    {"typed_beside_applied",
     [](const std::filesystem::path& recording) {
         Project p;
         p.recording_path = recording;
         // The closing bracket is missing on purpose. The project stores the text of the box
         // without reading it as coefficients, so a half-typed design can be saved next to the
         // applied one below.
         p.design = {"[1, 0, 1", "[1, 0.1, 1]", "50"};
         p.applied_design = FilterDesign{"[1]", "[1, 1]", "1.0"};
         p.noise_inputs = {NoiseMode::snr, "fifteen", "-20"};
         // The duration box is empty, which is kept as an empty text and differs from the default.
         p.playback = {12.5, "", false, true};
         return p;
     }},
    {"everything_with_seed_and_kept_designs", full_project},
    {"spectrogram_choices",
     [](const std::filesystem::path& recording) {
         Project p = full_project(recording);
         // The values must lie in the ranges the reader accepts, such as a size from 64 to 32768
         // and an overlap from 0 to 90 percent, or the file would be refused. 12.25, 87.5 and the
         // 75.5 below are exact in binary, so they can be compared for equality.
         p.spectrogram.settings = {{WindowKind::kaiser, 12.25}, 8192, 87.5, SpectrogramScaling::magnitude};
         p.spectrogram.scale = FrequencyScale::logarithmic;
         p.spectrogram.colours = SpectrogramColours::greyscale;
         p.spectrogram.db_range = 75.5;
         p.spectrogram.panes = SpectrogramPanes::working;
         return p;
     }},
    // A generated recording: its parameters instead of a path.
    {"generated_tones",
     [](const std::filesystem::path&) {
         Project p;
         TestSignalRequest request;
         request.kind = TestSignalKind::tones;
         // Several frequencies, one with a fraction; their order is part of what must come back.
         request.frequencies_hz = {220.0, 330.5, 7040.0};
         request.amplitude = 0.25;
         request.duration_s = 1.5;
         request.sample_rate = 22050;
         request.seed = 18446744073709551615ULL;
         p.generated_recording = request;
         p.applied_design = FilterDesign{"[1]", "[1, 1]", "1.0"};
         p.design_filtered = true;
         return p;
     }},
    {"generated_sweep_to",
     [](const std::filesystem::path&) {
         // Only what the sweep needs is set. The other fields keep the defaults of
         // TestSignalRequest and must compare equal after the reading too.
         Project p;
         TestSignalRequest request;
         request.kind = TestSignalKind::sweep;
         request.frequencies_hz = {20.0};
         request.to_hz = 5000.0;
         request.log_sweep = true;
         p.generated_recording = request;
         return p;
     }},
};

class ProjectRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Writes a project, reads it and compares it field by field, so that a failure names the field
// that was lost. A new field of Project needs its own line here, since nothing compares the whole
// struct at once.
TEST_P(ProjectRoundTrip, WhatIsWrittenReadsBackTheSame)
{
    TempDir dir;
    // The recording lies one folder below the project, so its stored path has a folder part to
    // resolve.
    std::filesystem::create_directories(dir.file("audio"));
    const std::filesystem::path recording = dir.file("audio") / "tone.wav";
    testing::write_tone_wav(recording, 400, 0.5);
    // Made only after the tone exists, because some cases take the check of the recording while
    // they build the project.
    const Project written = GetParam().make(recording);
    const std::filesystem::path file = dir.file("work.sorvane");
    write_project(file, written);

    const Project read = read_project(file);
    // Compared with the constant and not with the written project: a file is saved in the present
    // version, whatever version the project was read from.
    EXPECT_EQ(read.format_version, project_format_version);
    EXPECT_EQ(read.recording_path, written.recording_path);
    EXPECT_EQ(read.recording_check, written.recording_check);
    EXPECT_EQ(read.design, written.design);
    EXPECT_EQ(read.applied_design, written.applied_design);
    EXPECT_EQ(read.design_filtered, written.design_filtered);
    EXPECT_EQ(read.noise, written.noise);
    EXPECT_EQ(read.noise_inputs, written.noise_inputs);
    EXPECT_EQ(read.kept_designs, written.kept_designs);
    EXPECT_EQ(read.playback, written.playback);
    EXPECT_EQ(read.spectrogram, written.spectrogram);
    EXPECT_EQ(read.generated_recording, written.generated_recording);
    EXPECT_EQ(read.spectrum_window, written.spectrum_window);
    // A warning here would mean that the check no longer matches a recording nobody touched.
    EXPECT_TRUE(read.warnings.empty());
    // Saved again, the file is the same byte for byte.
    EXPECT_EQ(project_text(file, read), read_text(file));
}

INSTANTIATE_TEST_SUITE_P(States, ProjectRoundTrip, ::testing::ValuesIn(round_trip_cases),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ProjectFile, StoresTheRecordingRelativeAndFindsItAfterTheFolderMoved)
{
    TempDir dir;
    std::filesystem::create_directories(dir.file("hand-in/audio"));
    testing::write_tone_wav(dir.file("hand-in/audio/tone.wav"), 400, 0.5);
    // The recording is given by its full path; the writer turns it into one relative to the folder
    // of the project file.
    write_project(dir.file("hand-in/p.sorvane"), full_project(dir.file("hand-in/audio/tone.wav")));
    EXPECT_NE(read_text(dir.file("hand-in/p.sorvane")).find("\"path\": \"audio/tone.wav\""), std::string::npos);

    // After the renaming the old full path leads nowhere, so the recording can be found only from
    // the project's new folder. That no warning follows shows that the size and hash were compared
    // and still match.
    std::filesystem::rename(dir.file("hand-in"), dir.file("graded"));
    const Project read = read_project(dir.file("graded/p.sorvane"));
    EXPECT_EQ(read.recording_path, dir.file("graded/audio/tone.wav"));
    EXPECT_TRUE(read.warnings.empty());

    // A project in a sibling folder reaches the recording through "..".
    std::filesystem::create_directories(dir.file("graded/projects"));
    // From graded/projects the way leads one folder up and then into audio, so the stored path is
    // "../audio/tone.wav". Read back, it must be the plain path again, without the "..".
    write_project(dir.file("graded/projects/q.sorvane"), full_project(dir.file("graded/audio/tone.wav")));
    EXPECT_NE(read_text(dir.file("graded/projects/q.sorvane")).find("\"path\": \"../audio/tone.wav\""),
              std::string::npos);
    EXPECT_EQ(read_project(dir.file("graded/projects/q.sorvane")).recording_path, dir.file("graded/audio/tone.wav"));
}

TEST(ProjectFile, AChangedRecordingIsAWarningNotAFailure)
{
    TempDir dir;
    testing::write_tone_wav(dir.file("tone.wav"), 400, 0.5);
    write_project(dir.file("p.sorvane"), full_project(dir.file("tone.wav")));

    // Both files hold 400 samples, so the size alone cannot tell them apart and only the hash
    // shows the change.
    testing::write_tone_wav(dir.file("tone.wav"), 400, 0.25);   // same size, other samples
    Project read = read_project(dir.file("p.sorvane"));
    // The project is still returned in full; the change is reported in its warnings, and the
    // caller decides what to do with them.
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_EQ(read.warnings[0], "the recording 'tone.wav' has changed since the project was saved (same size, "
                                "different contents); the results may differ");

    // The size in bytes is 44 for the header plus two for each sample: 44 + 400 * 2 = 844 when the
    // project was saved, 44 + 500 * 2 = 1044 now.
    testing::write_tone_wav(dir.file("tone.wav"), 500, 0.5);
    read = read_project(dir.file("p.sorvane"));
    ASSERT_EQ(read.warnings.size(), 1u);
    EXPECT_NE(read.warnings[0].find("(844 bytes then, 1044 now)"), std::string::npos) << read.warnings[0];
}

// parse_project reads the text alone: the same project as read_project, with
// the recording resolved against the named folder, but it opens no file, so
// it does not notice that the recording changed (and does not need the
// project file itself to exist).
TEST(ProjectFile, ParsingTheTextOpensNoFile)
{
    TempDir dir;
    testing::write_tone_wav(dir.file("tone.wav"), 400, 0.5);
    write_project(dir.file("p.sorvane"), full_project(dir.file("tone.wav")));
    const std::string text = read_text(dir.file("p.sorvane"));
    // The recording is replaced after the text was taken, so the two ways of reading must differ:
    // read_project compares the file and warns, parse_project has only the text to go by.
    testing::write_tone_wav(dir.file("tone.wav"), 500, 0.5);

    const Project from_file = read_project(dir.file("p.sorvane"));
    ASSERT_EQ(from_file.warnings.size(), 1u);
    // No file of this name is ever made. Its folder is what the recording's relative path is
    // resolved against, and it is the same folder as before, so both paths come out equal.
    const Project from_text = parse_project(text, dir.file("elsewhere.sorvane"));
    EXPECT_TRUE(from_text.warnings.empty());
    EXPECT_EQ(from_text.recording_path, from_file.recording_path);
    // Both hold the check stored at the time of saving, not one taken from the changed recording.
    EXPECT_EQ(from_text.recording_check, from_file.recording_check);
    EXPECT_EQ(from_text.noise, from_file.noise);
    EXPECT_EQ(from_text.kept_designs, from_file.kept_designs);

    // Its messages name the file as read_project's do.
    try {
        (void)parse_project("{\"format_version\": 1}", "/nowhere/q.sorvane");
        // Reached only when nothing was thrown; without it, a parser that accepts the text would
        // let the test pass.
        ADD_FAILURE() << "a project without a design must be refused";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "q.sorvane: field 'design' is missing");
    }
}

TEST(ProjectFile, UnknownFieldsAreIgnoredAndKeptWhenSavedAgain)
{
    TempDir dir;
    // Unknown fields stand at the top and inside the design, and one of them holds a nested list
    // with a null, so keeping them has to work for any JSON value and not only for texts.
    write_text(dir.file("p.sorvane"), R"({"format_version": 1, "comment": "from a later minor version",
        "design": {"numerator": "[1]", "denominator": "[1, 2]", "design_frequency": "1.0", "colour": "red"},
        "grading": {"points": [1, 2, {"x": null}]}})");
    const Project read = read_project(dir.file("p.sorvane"));
    EXPECT_EQ(read.design.denominator_text, "[1, 2]");
    // In version 1 a design counts as applied only when it says so, and this one has no "applied"
    // field.
    EXPECT_FALSE(read.applied_design);
    EXPECT_EQ(read.playback, PlaybackChoices{});

    write_project(dir.file("q.sorvane"), read);
    const std::string again = read_text(dir.file("q.sorvane"));
    EXPECT_NE(again.find("\"comment\": \"from a later minor version\""), std::string::npos) << again;
    EXPECT_NE(again.find("\"grading\""), std::string::npos) << again;
    // Reading the second file must give the same unknown fields, so nothing is lost or added
    // however often a project is opened and saved.
    EXPECT_EQ(read_project(dir.file("q.sorvane")).unknown_fields, read.unknown_fields);
}

// Files written before the spectrum's window was a choice have no
// "spectrum": they open with Hann, the window those versions drew with.
// Only a window this version knows is read.
std::string valid_v2_with(const std::string& fields);

// Covers both ways to leave the window out, no "spectrum" at all and one without "window", and
// then each window by its key.
TEST(ProjectFile, TheSpectrumWindowIsReadWhereGivenAndHannWhereNot)
{
    TempDir dir;
    struct Case {
        const char* fields;
        SpectrumWindow window;
    } cases[] = {
        {"", SpectrumWindow::hann},
        {R"(, "spectrum": {})", SpectrumWindow::hann},
        {R"(, "spectrum": {"window": "hann"})", SpectrumWindow::hann},
        {R"(, "spectrum": {"window": "rectangular"})", SpectrumWindow::rectangular},
    };
    for (const Case& c : cases) {
        write_text(dir.file("p.sorvane"), valid_v2_with(c.fields));
        const Project read = read_project(dir.file("p.sorvane"));
        EXPECT_EQ(read.spectrum_window, c.window) << c.fields;
        // "spectrum" is a known field, so it must not be carried along as an unknown one;
        // otherwise a saved file could hold it twice. Both ways of saying "nothing unknown" are
        // accepted.
        EXPECT_TRUE(read.unknown_fields.empty() || read.unknown_fields == "{}") << read.unknown_fields;
        write_project(dir.file("q.sorvane"), read);
        // The window is written even when the file that was read did not name one, so the default
        // becomes explicit at the first save.
        EXPECT_NE(read_text(dir.file("q.sorvane"))
                      .find(std::string("\"window\": \"") + spectrum_window_key(c.window) + "\""),
                  std::string::npos)
            << read_text(dir.file("q.sorvane"));
    }
}

// A file as the first version wrote it: one set of texts (those applied),
// the noise and the duration alone. It reads with the same meaning, and is
// saved again in the present version.
TEST(ProjectFile, AVersionOneFileReadsAsTheSameWork)
{
    TempDir dir;
    write_text(dir.file("old.sorvane"), R"({
  "format": "sorvane-project",
  "format_version": 1,
  "design": {
    "numerator": "[1, 0, 98696.044]",
    "denominator": "[1, 31.4159, 98696.044]",
    "design_frequency": "50",
    "applied": true,
    "filtered": true
  },
  "noise": { "mode": "amplitude", "level_db": -37.5, "seed": 42 },
  "kept_designs": [
    { "name": "H1", "numerator": "[1]", "denominator": "[1, 1]", "design_frequency": "1.0", "colour": 5 }
  ],
  "playback_duration_s": 2.25
})");
    const Project read = read_project(dir.file("old.sorvane"));
    EXPECT_EQ(read.format_version, 1);
    // The file has a single design marked as applied, so the same three texts must fill both the
    // boxes and the applied design.
    const FilterDesign notch{"[1, 0, 98696.044]", "[1, 31.4159, 98696.044]", "50"};
    EXPECT_EQ(read.design, notch);
    EXPECT_EQ(read.applied_design, notch);
    EXPECT_TRUE(read.design_filtered);
    EXPECT_EQ(read.noise, (ProjectNoise{{NoiseMode::amplitude, -37.5}, 42}));
    // The amplitude text comes from the noise's level, -37.5. The file says nothing about the
    // other box, so that one shows "20.0", its default.
    EXPECT_EQ(read.noise_inputs, (NoiseInputs{NoiseMode::amplitude, "20.0", "-37.5"})) << "the noise group shows the noise";
    ASSERT_EQ(read.kept_designs.size(), 1u);
    EXPECT_EQ(read.kept_designs[0].colour, std::nullopt) << "a colour is no field of version 1";
    // The number 2.25 becomes the text of the duration box. Start, loop and the last choice did
    // not exist in version 1 and take 0 and false.
    EXPECT_EQ(read.playback, (PlaybackChoices{0.0, "2.25", false, false}));
    // The fields at the top were all recognised, and the kept design's colour is dropped and not
    // carried along.
    EXPECT_EQ(read.unknown_fields, "");

    write_project(dir.file("new.sorvane"), read);
    const Project again = read_project(dir.file("new.sorvane"));
    // The file is now in the present version, and the comparisons below show that the conversion
    // lost nothing of the work.
    EXPECT_EQ(again.format_version, project_format_version);
    EXPECT_EQ(again.design, read.design);
    EXPECT_EQ(again.applied_design, read.applied_design);
    EXPECT_EQ(again.design_filtered, read.design_filtered);
    EXPECT_EQ(again.noise_inputs, read.noise_inputs);
    EXPECT_EQ(again.kept_designs, read.kept_designs);
    EXPECT_EQ(again.playback, read.playback);
}

// Fields of the present version mean nothing in a version 1 file, which
// never held them: they are ignored, not read.
TEST(ProjectFile, AVersionOneFileIgnoresTheNewFields)
{
    TempDir dir;
    write_text(dir.file("p.sorvane"), R"({"format_version": 1,
        "design": {"numerator": "[1]", "denominator": "[1, 2]", "design_frequency": "1.0"},
        "applied_design": {"numerator": "[3]", "denominator": "[1, 2]", "design_frequency": "1.0"},
        "playback": {"start_s": 4.0}})");
    // The file would be valid in version 2, where both extra fields are read. Only its version
    // number decides that here they mean nothing.
    const Project read = read_project(dir.file("p.sorvane"));
    EXPECT_FALSE(read.applied_design);
    EXPECT_EQ(read.playback.start_s, 0.0);
}

// The text and message own their strings because many of them are put together at run time; the
// name is always a literal.
struct RefusalCase {
    const char* name;
    std::string text;
    std::string message;   // after "p.sorvane: "
};

// The smallest valid version 1 project with more fields spliced in. The fields must be empty or
// begin with a comma, as they follow the design object directly, and the closing brace is added
// here. Where a case passes text with open brackets, the result is broken JSON on purpose.
std::string valid_with(const std::string& fields)
{
    return R"({"format_version": 1, "design": {"numerator": "[1]", "denominator": "[1, 1]", "design_frequency": "1.0"})" +
           fields + "}";
}

// The same in the present version.
std::string valid_v2_with(const std::string& fields)
{
    return R"({"format_version": 2, "design": {"numerator": "[1]", "denominator": "[1, 1]", "design_frequency": "1.0"})" +
           fields + "}";
}

// The object is left open, so that a case can add a colour and then close it.
const std::string kept_h1 = R"({"name": "H1", "numerator": "1", "denominator": "1", "design_frequency": "1")";

std::vector<RefusalCase> refusal_cases()
{
    // Used for the truncated case. Cutting off 12 characters leaves size - 12, ending inside the
    // name "level_db", so the end is met one column later, at size - 11. The expected column is
    // worked out from the size and stays right when valid_with changes.
    const std::string full = valid_with(R"(, "noise": {"mode": "snr", "level_db": 20})");
    return {
        {"empty", "", "the file is empty; it is not a Sorvane project"},
        {"truncated", full.substr(0, full.size() - 12),
         "the file ends too early, at line 1, column " + std::to_string(full.size() - 11) +
             "; it may have been cut short (truncated)"},
        {"bad_syntax", "{\n  \"format_version\": 1,\n  \"design\": tru\n}", "not valid JSON at line 3, column 16"},
        {"not_an_object", "[1, 2, 3]", "not a Sorvane project (the file holds no JSON object)"},
        {"no_version", R"({"design": {}})", "not a Sorvane project (it has no field 'format_version')"},
        {"version_as_text", R"({"format_version": "1"})", "field 'format_version' must be a whole number of 1 or more"},
        {"newer_version", R"({"format_version": 3, "design": 42})",
         "made by a newer Sorvane (format 3; this one reads up to 2)"},
        {"huge_version", R"({"format_version": 18446744073709551615})",
         "made by a newer Sorvane (format 18446744073709551615; this one reads up to 2)"},
        {"zero_version", R"({"format_version": 0})", "field 'format_version' must be a whole number of 1 or more"},
        {"number_overflow", valid_with(R"(, "noise": {"mode": "snr", "level_db": 1e400})"),
         "holds a number too large to read; it is not a valid project"},
        {"missing_design", R"({"format_version": 1})", "field 'design' is missing"},
        {"numerator_not_text", R"({"format_version": 1, "design": {"numerator": [1], "denominator": "[1]", "design_frequency": "1"}})",
         "field 'design.numerator' must be a text in double quotes"},
        {"filtered_without_applied",
         R"({"format_version": 1, "design": {"numerator": "[1]", "denominator": "[1]", "design_frequency": "1", "filtered": true}})",
         "field 'design.filtered' can be true only when 'design.applied' is true"},
        {"level_as_text", valid_with(R"(, "noise": {"mode": "snr", "level_db": "20"})"),
         "field 'noise.level_db' must be a number"},
        {"unknown_mode", valid_with(R"(, "noise": {"mode": "pink", "level_db": 20})"),
         "field 'noise.mode' must be \"snr\" or \"amplitude\""},
        {"negative_seed", valid_with(R"(, "noise": {"mode": "snr", "level_db": 20, "seed": -1})"),
         "field 'noise.seed' must be a whole number from 0 to 18446744073709551615"},
        {"seed_too_large", valid_with(R"(, "noise": {"mode": "snr", "level_db": 20, "seed": 18446744073709551616})"),
         "field 'noise.seed' must be a whole number from 0 to 18446744073709551615"},
        {"kept_not_a_list", valid_with(R"(, "kept_designs": {"name": "H1"})"), "field 'kept_designs' must be a list ([ ... ])"},
        {"kept_name_missing",
         valid_with(R"(, "kept_designs": [{"name": "H1", "numerator": "1", "denominator": "1", "design_frequency": "1"}, {"numerator": "1"}])"),
         "field 'kept_designs[1].name' is missing"},
        {"nine_kept", valid_with(R"(, "kept_designs": [{}, {}, {}, {}, {}, {}, {}, {}, {}])"),
         "field 'kept_designs' holds more than 8 designs; at most 8 can be kept"},
        // Refused at the start of the ninth entry, before its (broken) text
        // is read.
        {"ninth_kept_never_read", valid_with(R"(, "kept_designs": [{}, {}, {}, {}, {}, {}, {}, {}, {"name": tru)"),
         "field 'kept_designs' holds more than 8 designs; at most 8 can be kept"},
        {"ninth_kept_plain_value", valid_with(R"(, "kept_designs": [1, 2, 3, 4, 5, 6, 7, 8, 9])"),
         "field 'kept_designs' holds more than 8 designs; at most 8 can be kept"},
        {"a_nested_list_of_that_name_is_not_counted",
         valid_with(R"(, "unknown_future_field": {"kept_designs": [1, 2, 3, 4, 5, 6, 7, 8, 9]}, "kept_designs": 5)"),
         "field 'kept_designs' must be a list ([ ... ])"},
        {"zero_duration", valid_with(R"(, "playback_duration_s": 0)"),
         "field 'playback_duration_s' must be a number of seconds greater than 0"},
        {"empty_recording_path", valid_with(R"(, "recording": {"path": ""})"), "field 'recording.path' must not be empty"},
        {"hash_without_size", valid_with(R"(, "recording": {"path": "a.wav", "fnv1a_64": "0011223344556677"})"),
         "field 'recording.size_bytes' is missing (it goes with 'recording.fnv1a_64')"},
        {"bad_hash", valid_with(R"(, "recording": {"path": "a.wav", "size_bytes": 3, "fnv1a_64": "xyz"})"),
         "field 'recording.fnv1a_64' must be 16 hexadecimal digits"},
        {"applied_numerator_missing",
         valid_v2_with(R"(, "applied_design": {"denominator": "[1]", "design_frequency": "1"})"),
         "field 'applied_design.numerator' is missing"},
        {"applied_filtered_not_boolean",
         valid_v2_with(R"(, "applied_design": {"numerator": "1", "denominator": "[1]", "design_frequency": "1", "filtered": 1})"),
         "field 'applied_design.filtered' must be true or false"},
        {"noise_inputs_mode",
         valid_v2_with(R"(, "noise_inputs": {"mode": "white", "snr_db": "20", "amplitude_db": "-40"})"),
         "field 'noise_inputs.mode' must be \"snr\" or \"amplitude\""},
        {"noise_inputs_level_as_number",
         valid_v2_with(R"(, "noise_inputs": {"mode": "snr", "snr_db": 20, "amplitude_db": "-40"})"),
         "field 'noise_inputs.snr_db' must be a text in double quotes"},
        {"kept_colour_out_of_range", valid_v2_with(R"(, "kept_designs": [)" + kept_h1 + R"(, "colour": 8}])"),
         "field 'kept_designs[0].colour' must be a whole number from 0 to 7"},
        {"kept_colour_twice",
         valid_v2_with(R"(, "kept_designs": [)" + kept_h1 + R"(, "colour": 2}, {"name": "H2", "numerator": "1",
             "denominator": "1", "design_frequency": "1", "colour": 2}])"),
         "field 'kept_designs[1].colour' is the colour of another kept design"},
        {"playback_not_an_object", valid_v2_with(R"(, "playback": 5)"), "field 'playback' must be an object ({ ... })"},
        {"playback_start_negative", valid_v2_with(R"(, "playback": {"start_s": -0.5})"),
         "field 'playback.start_s' must be a number of seconds from 0 on"},
        {"playback_duration_as_number", valid_v2_with(R"(, "playback": {"duration": 5})"),
         "field 'playback.duration' must be a text in double quotes"},
        {"playback_loop_as_text", valid_v2_with(R"(, "playback": {"loop": "yes"})"),
         "field 'playback.loop' must be true or false"},
        {"spectrogram_not_an_object", valid_v2_with(R"(, "spectrogram": [])"),
         "field 'spectrogram' must be an object ({ ... })"},
        {"spectrogram_unknown_window", valid_v2_with(R"(, "spectrogram": {"window": "gauss"})"),
         "field 'spectrogram.window' must be one of hann, hamming, blackman, kaiser, rectangular"},
        {"spectrogram_size_not_whole", valid_v2_with(R"(, "spectrogram": {"size": 1024.5})"),
         "field 'spectrogram.size' must be a whole number from 0 to 18446744073709551615"},
        {"spectrogram_size_too_large", valid_v2_with(R"(, "spectrogram": {"size": 65536})"),
         "field 'spectrogram.size' must be from 64 to 32768"},
        {"spectrogram_overlap_out_of_range", valid_v2_with(R"(, "spectrogram": {"overlap_percent": 95})"),
         "field 'spectrogram' cannot be used: The overlap must be a percentage from 0 to 90, not 95.0."},
        {"spectrogram_range_out_of_range", valid_v2_with(R"(, "spectrogram": {"db_range": 5})"),
         "field 'spectrogram' cannot be used: The range of levels must be from 20 to 200 dB, not 5.0."},
        {"spectrogram_unknown_panes", valid_v2_with(R"(, "spectrogram": {"panes": "both"})"),
         "field 'spectrogram.panes' must be one of all, clean, working, filtered"},
        {"generated_unknown_kind",
         valid_v2_with(R"(, "recording": {"generated": {"kind": "chirp", "amplitude": 0.5, "duration_s": 1, "sample_rate": 8000}})"),
         "field 'recording.generated.kind' must be one of sine, square, sawtooth, impulse, step, sweep, white, pink, brown, tones"},
        {"generated_without_rate",
         valid_v2_with(R"(, "recording": {"generated": {"kind": "white", "amplitude": 0.5, "duration_s": 1}})"),
         "field 'recording.generated.sample_rate' is missing"},
        {"generated_rate_negative",
         valid_v2_with(R"(, "recording": {"generated": {"kind": "white", "amplitude": 0.5, "duration_s": 1, "sample_rate": -8000}})"),
         "field 'recording.generated.sample_rate' must be a whole number of Hz from 1000 to 384000"},
        {"generated_amplitude_too_high",
         valid_v2_with(R"(, "recording": {"generated": {"kind": "white", "amplitude": 2, "duration_s": 1, "sample_rate": 8000}})"),
         "field 'recording.generated' cannot be generated: The amplitude must be above 0 and at most 1 (full scale), not 2.000."},
        {"generated_frequency_as_text",
         valid_v2_with(R"(, "recording": {"generated": {"kind": "sine", "frequencies_hz": ["440"], "amplitude": 0.5, "duration_s": 1, "sample_rate": 8000}})"),
         "field 'recording.generated.frequencies_hz[0]' must be a number"},
        {"spectrum_not_an_object", valid_v2_with(R"(, "spectrum": "hann")"),
         "field 'spectrum' must be an object ({ ... })"},
        {"spectrum_window_unknown", valid_v2_with(R"(, "spectrum": {"window": "blackman"})"),
         "field 'spectrum.window' must be \"hann\" or \"rectangular\""},
        {"spectrum_window_as_number", valid_v2_with(R"(, "spectrum": {"window": 1})"),
         "field 'spectrum.window' must be a text in double quotes"},
        {"too_deep", std::string(10000, '[') + std::string(10000, ']'),
         "nested more than 32 levels deep; it is not a Sorvane project"},
        {"too_large", valid_with(R"(, "padding": ")" + std::string(max_project_file_bytes, 'x') + "\""),
         "larger than 1024 KiB, far more than any project needs; is it a Sorvane project file?"},
    };
}

class ProjectRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Compares the whole message and not a part of it, so any change of wording must be made in the
// table too. The message begins with the file's name alone, without the temporary folder.
TEST_P(ProjectRefusal, NamesTheFileAndWhatIsWrong)
{
    TempDir dir;
    write_text(dir.file("p.sorvane"), GetParam().text);
    EXPECT_EQ(error_of(dir.file("p.sorvane")), "p.sorvane: " + GetParam().message);
}

// The third argument gives the tests the names of the cases; without it they would be numbered,
// and a case added in the middle would shift the rest.
INSTANTIATE_TEST_SUITE_P(BadFiles, ProjectRefusal, ::testing::ValuesIn(refusal_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(ProjectFile, AMissingFileAndAFolderAreRefused)
{
    TempDir dir;
    // Nothing has been created in the folder yet, so this is the plain case of a name that does
    // not exist.
    EXPECT_EQ(error_of(dir.file("none.sorvane")),
              "none.sorvane: cannot be opened; check that the file exists and can be read");
    std::filesystem::create_directories(dir.file("folder.sorvane"));
    EXPECT_EQ(error_of(dir.file("folder.sorvane")), "folder.sorvane: is a folder, not a project file");
}

// Paths that lead to no file are refused at once: a named pipe nobody
// writes to would otherwise hold the reader forever, and a loop of links
// would read as a missing file. A huge file is refused by its size, before
// a byte of it is read.
TEST(ProjectFile, PathsThatLeadToNoFileAreRefusedWithoutWaiting)
{
    TempDir dir;
    // Opening a pipe for reading waits until somebody opens it for writing. If the check of the
    // file's type came too late, this line's test would hang and not fail.
    ASSERT_EQ(::mkfifo(dir.file("pipe.sorvane").c_str(), 0600), 0);
    EXPECT_EQ(error_of(dir.file("pipe.sorvane")),
              "pipe.sorvane: is a named pipe (FIFO), not a project file; choose the .sorvane file that Sorvane saved");
    // The target is relative to the link's own folder, so the link points at itself.
    std::filesystem::create_symlink("loop.sorvane", dir.file("loop.sorvane"));
    EXPECT_EQ(error_of(dir.file("loop.sorvane")),
              "loop.sorvane: is a loop of symbolic links that never reaches a file; point it at the project file "
              "itself");
    // The type reported is that of the link's target, not of the link: a link to an ordinary file
    // is no reason to refuse. Reading this device would never reach an end.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.sorvane"));
    EXPECT_EQ(error_of(dir.file("zero.sorvane")),
              "zero.sorvane: is a device, not a project file; choose the .sorvane file that Sorvane saved");
    {
        std::ofstream(dir.file("huge.sorvane")) << "{}";
        // 100 << 20 is 104,857,600 bytes, about a hundred times the limit of 1024 KiB. The file is
        // only extended, so it takes hardly any room on disk where the file system supports holes.
        std::filesystem::resize_file(dir.file("huge.sorvane"), std::uintmax_t{100} << 20);   // 100 MiB, sparse
    }
    EXPECT_EQ(error_of(dir.file("huge.sorvane")),
              "huge.sorvane: larger than 1024 KiB, far more than any project needs; is it a Sorvane project file?");
}

// Three projects that cannot be saved are written over an existing file, each failing for another
// reason, and the old contents must survive all of them.
TEST(ProjectFile, AFailedWriteLeavesTheExistingFileAlone)
{
    TempDir dir;
    write_text(dir.file("p.sorvane"), "old contents");
    Project bad;
    // A negative start is refused on reading as well, so writing it would make a file that cannot
    // be opened again.
    bad.playback.start_s = -1.0;
    EXPECT_THROW(write_project(dir.file("p.sorvane"), bad), Error);
    Project too_many;
    // One more than may be kept, nine with the limit of 8 that the reader names.
    too_many.kept_designs.resize(max_kept_designs + 1);
    EXPECT_THROW(write_project(dir.file("p.sorvane"), too_many), Error);
    Project not_utf8;
    // The byte 0xff never occurs in UTF-8, and JSON text must be valid Unicode, so this numerator
    // cannot be stored as it is.
    not_utf8.design.numerator_text = "[1\xff]";
    EXPECT_THROW(write_project(dir.file("p.sorvane"), not_utf8), Error);
    EXPECT_EQ(read_text(dir.file("p.sorvane")), "old contents");
    // An empty project is fine in itself; it fails because its folder does not exist, and the
    // writer does not create folders.
    EXPECT_THROW(write_project(dir.file("no/such/folder/p.sorvane"), Project{}), Error);
    // No temporary file is left beside it.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++files;
    // The one entry is p.sorvane. Since the listing includes folders, this also shows that no
    // folder "no" was made by the failed write above.
    EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace sorvane
