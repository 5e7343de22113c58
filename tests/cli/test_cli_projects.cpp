// sorvane-cli run, apply --save-project and batch, run as processes with a
// private settings folder: a project reproduces the run that saved it byte
// for byte, and a batch gives one correct CSV row per project.
#include "dsp/report.h"
#include "dsp/report_json.h"
#include "media/wav_writer.h"
#include "session/project.h"
#include "session/session.h"

#include "support/cli_runner.h"
#include "support/csv_records.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;

using sorvane::testing::CliRun;
using sorvane::testing::parse_csv;
using sorvane::testing::read_text;
using sorvane::testing::run_cli;

// SetUp stores this code and run() hands it back through the environment, so both must use the
// same constant. Calls with `with_code` false reach the refusals of a report without it.
constexpr const char* code = "246810";

// A chord of 200 Hz and 1500 Hz at 8000 Hz, so that band filters change it.
void write_chord(const fs::path& path, std::size_t count)
{
    // The rate written to the file is also the divisor for time, so the two must change together.
    // The peaks add up to at most 0.7, which keeps the 16-bit samples from clipping.
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / 8000;
        samples[n] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 200 * t) +
                                        0.3 * std::sin(2 * std::numbers::pi * 1500 * t));
    }
    write_wav16(path, 8000, samples);
}

// Gives the bytes that a WAV of these samples has, so that the program's output can be compared
// whole, header included, with the audio the core computes. The rate is fixed at 8000 Hz to match
// the recording.
std::string wav_bytes(const Samples& samples)
{
    const auto bytes = encode_wav16(8000, samples);
    return {bytes.begin(), bytes.end()};
}

// Gives each test a folder with a one-second recording, settings of its own and an access code
// already stored. The tests work from two sides: run() starts the program, while save() and
// Session reach the core directly and give the results expected of it.
class CliProjects : public ::testing::Test {
protected:
    // The order matters: run() needs folder_, and the settings folder is made before
    // set-access-code runs. The code goes in on stdin, ended by a newline. A failed ASSERT here
    // keeps the test body from running.
    void SetUp() override
    {
        folder_ = scratch_.path();
        fs::create_directories(folder_ / "config");
        recording_ = folder_ / "chord.wav";
        write_chord(recording_, 8000);
        const CliRun set = run({"set-access-code"}, std::string(code) + "\n");
        ASSERT_EQ(set.status, 0) << set.err;
    }

    // Settings live in this test's folder; the access code comes from the
    // environment unless `with_code` is false.
    CliRun run(const std::vector<std::string>& args, const std::string& stdin_text = "", bool with_code = true) const
    {
        // -u first removes a code inherited from the caller's environment, so that `with_code`
        // false really means none. Both XDG variables point into the test folder; the second names
        // a folder that SetUp does not create, which keeps system-wide settings out as well.
        std::vector<std::string> env = {"-u", "SORVANE_ACCESS_CODE",
                                        "XDG_CONFIG_HOME=" + (folder_ / "config").string(),
                                        "XDG_CONFIG_DIRS=" + (folder_ / "system").string()};
        if (with_code)
            env.push_back(std::string("SORVANE_ACCESS_CODE=") + code);
        return run_cli(SORVANE_CLI, folder_, args, env, stdin_text);
    }

    // A project made by the core as the window would save it.
    fs::path save(const std::string& name, const std::function<void(Session&)>& build) const
    {
        // The load is checked with EXPECT, as ASSERT cannot be used in a function that returns a
        // value. `build` returns void, so its callbacks may use ASSERT, which then leaves only the
        // callback.
        Session session;
        EXPECT_TRUE(session.load(recording_).ok());
        build(session);
        const fs::path path = folder_ / name;
        // The session is written as it stands after `build`, so the order of the callback's calls
        // decides what state the project records, with or without a result.
        write_project(path, session.to_project());
        return path;
    }

    sorvane::testing::TempDir scratch_;
    fs::path folder_;
    fs::path recording_;
};

// Compares in three steps: the saved project against the options given, the files of run against
// those of apply, and both against a session opened from the same project. The last step catches
// an error that apply and run share.
TEST_F(CliProjects, RunReproducesTheSeededNoisyApplyByteForByte)
{
    const fs::path wav = folder_ / "apply.wav";
    const fs::path report = folder_ / "apply.txt";
    const fs::path project = folder_ / "run.sorvane";
    const CliRun apply = run({"apply", recording_.string(), "--num", "[1, 0]", "--den", "[1, 0.1, 1]",
                              "--design-freq", "1500", "--snr", "6", "--seed", "987654321", "-o", wav.string(),
                              "--report", report.string(), "--plots", (folder_ / "apply_plots").string(),
                              "--save-project", project.string()});
    ASSERT_EQ(apply.status, 0) << apply.err;

    const Project saved = read_project(project);
    ASSERT_TRUE(saved.noise);
    EXPECT_EQ(saved.noise->seed, 987654321u);
    EXPECT_EQ(saved.noise->settings.mode, NoiseMode::snr);
    EXPECT_EQ(saved.noise->settings.level_db, 6.0);
    EXPECT_EQ(saved.design, (FilterDesign{"[1, 0]", "[1, 0.1, 1]", "1500"}));
    EXPECT_EQ(saved.applied_design, saved.design);
    EXPECT_TRUE(saved.design_filtered);
    // canonical resolves links and relative parts, so two spellings of the path to the same
    // recording compare equal.
    EXPECT_EQ(fs::canonical(saved.recording_path), fs::canonical(recording_));

    const fs::path again = folder_ / "run.wav";
    // No filter, noise or seed is given again: all of it has to come from the project. The report
    // goes to stdout here and to a file in apply, and the texts must match.
    const CliRun r = run({"run", project.string(), "-o", again.string(), "--report", "-", "--plots",
                          (folder_ / "run_plots").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_text(again), read_text(wav));
    EXPECT_EQ(r.out, read_text(report));
    for (const char* png : {"frequency_spectrum.png", "bode_plot.png", "time_domain.png", "spectrogram.png"}) {
        EXPECT_EQ(read_text(folder_ / "run_plots" / png), read_text(folder_ / "apply_plots" / png)) << png;
        EXPECT_GT(fs::file_size(folder_ / "run_plots" / png), 1000u) << png;
    }

    // And both are what the core gives for that state.
    Session session;
    ASSERT_TRUE(session.open_project(saved).ok());
    EXPECT_EQ(read_text(wav), wav_bytes(*session.state().filtered_audio));
    const SessionState& s = session.state();
    EXPECT_EQ(r.out, build_report({*s.current_filter, 8000, s.working_signal, s.filtered_audio, true}));
}

// --spectrum-window chooses the window of the spectrum figure and goes into
// the project, so that run draws the same figure; Hann without it.
TEST_F(CliProjects, TheSpectrumWindowGoesIntoTheFigureAndTheProject)
{
    // Runs the same filter on the same recording each time and names the outputs after `name`, so
    // two results differ only by what `extra` adds.
    const auto apply = [&](const std::string& name, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"apply", recording_.string(), "--num", "[1, 0]", "--den", "[1, 0.1, 1]",
                                         "--design-freq", "1500", "-o", (folder_ / (name + ".wav")).string(),
                                         "--plots", (folder_ / name).string(), "--save-project",
                                         (folder_ / (name + ".sorvane")).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return run(args);
    };
    const CliRun hann = apply("hann", {});
    ASSERT_EQ(hann.status, 0) << hann.err;
    const CliRun rectangular = apply("rectangular", {"--spectrum-window", "rectangular"});
    ASSERT_EQ(rectangular.status, 0) << rectangular.err;
    EXPECT_EQ(read_project(folder_ / "hann.sorvane").spectrum_window, SpectrumWindow::hann);
    EXPECT_EQ(read_project(folder_ / "rectangular.sorvane").spectrum_window, SpectrumWindow::rectangular);
    const std::string hann_png = read_text(folder_ / "hann" / "frequency_spectrum.png");
    const std::string rectangular_png = read_text(folder_ / "rectangular" / "frequency_spectrum.png");
    EXPECT_NE(hann_png, rectangular_png);
    // The window changes the spectrum alone.
    for (const char* png : {"bode_plot.png", "time_domain.png"})
        EXPECT_EQ(read_text(folder_ / "hann" / png), read_text(folder_ / "rectangular" / png)) << png;

    // run is not given --spectrum-window, so the figure can match the rectangular one only if the
    // window was read from the project.
    const CliRun again = run({"run", (folder_ / "rectangular.sorvane").string(), "-o",
                              (folder_ / "again.wav").string(), "--plots", (folder_ / "again").string()});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_text(folder_ / "again" / "frequency_spectrum.png"), rectangular_png);

    const CliRun unknown = apply("blackman", {"--spectrum-window", "blackman"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("--spectrum-window needs hann or rectangular, not 'blackman'"), std::string::npos)
        << unknown.err;
    EXPECT_FALSE(fs::exists(folder_ / "blackman.wav"));
}

// Two rounds test both halves of the claim: within a round, run must repeat the noise of apply
// from the stored seed; between the rounds the noise must differ, which shows that the seed is not
// a fixed default.
TEST_F(CliProjects, ApplyWithoutSeedSavesTheDrawnSeedSoRunRepeatsIt)
{
    std::vector<std::string> wavs;
    for (const char* name : {"first", "second"}) {
        const fs::path wav = folder_ / (std::string(name) + ".wav");
        const fs::path project = folder_ / (std::string(name) + ".sorvane");
        const CliRun apply = run({"apply", recording_.string(), "--num", "[1]", "--den", "[1, 3000]",
                                  "--noise-level", "-20", "-o", wav.string(), "--save-project", project.string()});
        ASSERT_EQ(apply.status, 0) << apply.err;
        ASSERT_TRUE(read_project(project).noise->seed) << "no seed stored";

        const fs::path again = folder_ / (std::string(name) + "_again.wav");
        const CliRun r = run({"run", project.string(), "-o", again.string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_text(again), read_text(wav)) << name;
        wavs.push_back(read_text(wav));
    }
    EXPECT_NE(wavs[0], wavs[1]) << "two runs without a seed drew the same noise";
}

// A project saved by the window in a state without a result on its signal
// (noise added after the filter) is filtered with its design, as pressing
// "Apply Filter" would; kept designs do not change the result.
TEST_F(CliProjects, RunFiltersAProjectWhoseDesignHasNoResultYet)
{
    // The order of calls makes the state: the filter gives a result, the second design is only
    // kept, and the noise added last changes the signal, so the result no longer stands. The noise
    // gets no seed here; run and the expected session both take it from the project.
    const FilterDesign design{"[1]", "[1, 2000]", "300"};
    const fs::path project = save("later_noise.sorvane", [&](Session& s) {
        ASSERT_TRUE(s.apply_filter(design).ok());
        ASSERT_TRUE(s.keep_design({"[1, 0]", "[1, 5000]", "1.0"}, "high").ok());
        ASSERT_TRUE(s.add_noise({NoiseMode::snr, 12.0}).ok());
    });
    Session expected;
    ASSERT_TRUE(expected.open_project(read_project(project)).ok());
    // Guards the premise: if opening the project already gave a result, the run below would not
    // have to filter anything.
    ASSERT_FALSE(expected.state().filtered_audio);
    ASSERT_TRUE(expected.apply_filter(design).ok());

    const fs::path wav = folder_ / "out.wav";
    const CliRun r = run({"run", project.string(), "-o", wav.string(), "--report", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(wav), wav_bytes(*expected.state().filtered_audio));
    const SessionState& s = expected.state();
    EXPECT_EQ(r.out, build_report({*s.current_filter, 8000, s.working_signal, s.filtered_audio, true}));
}

// Statuses split by cause: 2 when the command line itself is wrong, 1 when it is well formed but
// the project, its recording or the access code fails. The report case also asks for a WAV, so the
// code has to be checked before the WAV is written.
TEST_F(CliProjects, RunRefusesWhatItCannotReproduceAndWritesNothing)
{
    const fs::path good = save("good.sorvane", [](Session& s) { ASSERT_TRUE(s.apply_filter({"[1]", "[1, 1]", "1.0"}).ok()); });
    const fs::path elsewhere = folder_ / "moved";
    fs::create_directories(elsewhere);
    fs::copy_file(good, elsewhere / "good.sorvane");   // its recording is not beside it
    std::ofstream(folder_ / "truncated.sorvane") << read_text(good).substr(0, 60);
    const fs::path wav = folder_ / "out.wav";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool with_code;
        int status;
        const char* err_starts;
    };
    const Case cases[] = {
        {"missing project", {"run", (folder_ / "none.sorvane").string(), "-o", wav.string()}, true, 1,
         "Could not open project: "},
        {"truncated project", {"run", (folder_ / "truncated.sorvane").string(), "-o", wav.string()}, true, 1,
         "Could not open project: "},
        {"recording not found", {"run", (elsewhere / "good.sorvane").string(), "-o", wav.string()}, true, 1,
         "Could not open project: the project's recording could not be loaded"},
        {"report without code", {"run", good.string(), "-o", wav.string(), "--report", "-"}, false, 1,
         "The report needs the access code"},
        {"no project", {"run", "-o", wav.string()}, true, 2, "sorvane-cli: missing PROJECT"},
        {"two projects", {"run", good.string(), good.string()}, true, 2, "sorvane-cli: more than one PROJECT"},
        {"unknown option", {"run", good.string(), "--seed", "3"}, true, 2, "sorvane-cli: unknown option '--seed'"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args, "", c.with_code);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(c.err_starts)) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_FALSE(fs::exists(wav)) << c.name;
    }

    // Without outputs, run only checks the project.
    const CliRun check = run({"run", good.string()});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out + check.err, "");
}

TEST_F(CliProjects, RunWarnsWhenTheRecordingChangedSinceTheProjectWasSaved)
{
    // The project is saved while the recording has 8000 samples; the chord is then written again
    // to the same path with 6000. run still filters it and exits with 0, so a script that looks at
    // the status alone does not learn of the change.
    const fs::path project = save("p.sorvane", [](Session& s) { ASSERT_TRUE(s.apply_filter({"[1]", "[1, 1]", "1.0"}).ok()); });
    write_chord(recording_, 6000);
    const CliRun r = run({"run", project.string(), "-o", (folder_ / "out.wav").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.starts_with("Warning: ")) << r.err;
    EXPECT_NE(r.err.find("changed"), std::string::npos) << r.err;
}

// ---- batch ------------------------------------------------------------------

const std::vector<std::string> csv_header = {
    "file",         "status",       "error",        "warnings",     "recording",    "noise_mode",
    "noise_level_db", "noise_seed", "numerator",    "denominator",
    "design_frequency_hz", "poles", "stability",    "corner_frequencies_hz", "bandwidth_hz",
    "rolloff_db_per_decade", "estimated_order", "filter_type", "energy_ratio", "correlation"};

// Three good projects, three damaged ones and a path that does not exist go into one batch. The
// good rows are checked against figures computed by the core from the same projects, the bad ones
// for their message and empty figures.
TEST_F(CliProjects, BatchGivesOneRowPerProjectAndKeepsGoingPastFailures)
{
    const fs::path handins = folder_ / "handins";
    fs::create_directories(handins / "group b");
    // Projects beside their recording's folder: the path is stored relative.
    const auto saved = [&](const fs::path& path, const FilterDesign& design, std::optional<std::uint64_t> seed) {
        // Noise goes in before the filter, since noise added afterwards would leave the project
        // without a result. The text is returned so that damaged copies can be made from a real
        // project.
        Session s;
        EXPECT_TRUE(s.load(recording_).ok());
        if (seed) {
            EXPECT_TRUE(s.add_noise({NoiseMode::snr, 15.0}, *seed).ok());
        }
        EXPECT_TRUE(s.apply_filter(design).ok());
        write_project(path, s.to_project());
        return read_text(path);
    };
    const FilterDesign band_pass{"[1, 0]", "[1, 0.1, 1]", "1500"};
    const FilterDesign low_pass{"[1]", "[1, 2000]", "300"};
    const std::string good_text = saved(handins / "anna.sorvane", band_pass, 5);
    saved(handins / "group b" / "ben.sorvane", low_pass, std::nullopt);
    // A name that needs quoting in the CSV.
    saved(handins / "c, \"the\" third.sorvane", band_pass, 77);
    std::ofstream(handins / "dora.sorvane") << good_text.substr(0, good_text.size() / 2);   // truncated
    {
        std::string wrong = good_text;
        // Looks for the exact 16 characters written for 15 dB; the ASSERT stops the test if that
        // form changes, instead of leaving the copy undamaged. The replacement keeps the JSON well
        // formed and makes the number a string, so only the type is wrong.
        const std::size_t at = wrong.find("\"level_db\": 15.0");
        ASSERT_NE(at, std::string::npos) << wrong;
        wrong.replace(at, 16, "\"level_db\": \"15\"");
        std::ofstream(handins / "emil.sorvane") << wrong;   // wrong type
    }
    {
        std::string missing = good_text;
        const std::size_t at = missing.find("chord.wav");
        ASSERT_NE(at, std::string::npos);
        missing.replace(at, 9, "gone.wav");
        std::ofstream(handins / "fay.sorvane") << missing;   // missing recording
    }
    // Not a *.sorvane name, so the batch must not count it: six projects in the folder and one
    // named directly make 7.
    std::ofstream(handins / "notes.txt") << "not a project";

    const fs::path csv = folder_ / "grades.csv";
    const fs::path nowhere = folder_ / "nowhere.sorvane";
    const CliRun r = run({"batch", handins.string(), nowhere.string(), "--csv", csv.string(), "--jobs", "2"});
    // Failed projects do not make the batch fail: they are told in the summary and the rows, and
    // the status stays 0.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("7 projects: 3 ran, 4 failed"), std::string::npos) << r.out;

    const std::vector<std::vector<std::string>> records = parse_csv(read_text(csv));
    // One header and seven rows. The loop below indexes `order` and `error_parts` by row, so the
    // count must be right before it runs.
    ASSERT_EQ(records.size(), 8u);
    EXPECT_EQ(records[0], csv_header);
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), csv_header.size()) << "row " << i;
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < csv_header.size(); ++k)
            row[csv_header[k]] = records[i][k];
        rows.push_back(row);
    }
    const std::string base = handins.generic_string() + "/";
    // The folder's projects stand in path order, those of the subfolder sorted in among them, and
    // the path named directly comes last. generic_string gives the forward slashes that the CSV
    // uses.
    const std::vector<std::string> order = {base + "anna.sorvane",        base + "c, \"the\" third.sorvane",
                                            base + "dora.sorvane",        base + "emil.sorvane",
                                            base + "fay.sorvane",         base + "group b/ben.sorvane",
                                            nowhere.generic_string()};
    // Runs parallel to `order`: an empty entry means that the project is expected to succeed, any
    // other is a part of its error message.
    const std::vector<const char*> error_parts = {"", "", "ends too early", "noise.level_db", "could not be loaded",
                                                  "", "Could not open project"};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto& row = rows[i];
        SCOPED_TRACE(order[i]);
        EXPECT_EQ(row["file"], order[i]);
        const bool good = std::string(error_parts[i]).empty();
        EXPECT_EQ(row["status"], good ? "ok" : "failed");
        if (!good) {
            EXPECT_NE(row["error"].find(error_parts[i]), std::string::npos) << row["error"];
            EXPECT_EQ(row["poles"], "");
            EXPECT_EQ(row["energy_ratio"], "");
            continue;
        }
        EXPECT_EQ(row["error"], "");

        // The figures are the core's for the same opened project.
        Session session;
        ASSERT_TRUE(session.open_project(read_project(order[i])).ok());
        const SessionState& s = session.state();
        // s and h are references into the session, so it has to stay alive and unchanged for the
        // rest of the round.
        const AnalogFilter& h = *s.current_filter;
        const StabilityFigures stability = stability_figures(h);
        EXPECT_EQ(row["numerator"], format_coefficients(h.num));
        EXPECT_EQ(row["denominator"], format_coefficients(h.den));
        // The figures read back from the CSV are mostly compared exactly, so they must be written
        // with enough digits to give the same double again.
        EXPECT_EQ(std::stod(row["design_frequency_hz"]), s.design_freq_hz);
        EXPECT_EQ(row["poles"], format_roots(stability.poles));
        EXPECT_EQ(row["stability"], stability_key(stability.stability));
        const MagnitudeCurve curve = analysis_curve(h, 8000);
        const std::vector<double> corners = find_crossings(curve.freqs_hz, curve.magnitude_db);
        // The cell holds the corners separated by blanks. An empty cell gives an empty list, which
        // is right for a curve without crossings.
        std::istringstream listed(row["corner_frequencies_hz"]);
        std::vector<double> read_corners;
        for (double v; listed >> v;)
            read_corners.push_back(v);
        EXPECT_EQ(read_corners, corners);
        // A filter without a bandwidth leaves its cell empty rather than 0; the estimated order is
        // treated the same way.
        const auto bandwidth = bandwidth_figures(curve.freqs_hz, curve.magnitude_db);
        if (bandwidth) {
            EXPECT_EQ(std::stod(row["bandwidth_hz"]), bandwidth->bandwidth_hz);
        } else {
            EXPECT_EQ(row["bandwidth_hz"], "");
        }
        const RolloffFigures rolloff = rolloff_figures(h, curve.freqs_hz, curve.magnitude_db);
        EXPECT_EQ(std::stod(row["rolloff_db_per_decade"]), rolloff.end_rolloff_db_per_decade);
        EXPECT_EQ(row["estimated_order"], rolloff.estimated_order ? std::to_string(*rolloff.estimated_order) : "");
        EXPECT_EQ(row["filter_type"], filter_type_key(identify_filter_type(h, 8000)));
        const PerformanceFigures performance =
            performance_figures({h, 8000, s.working_signal, s.filtered_audio, s.has_noise});
        ASSERT_TRUE(performance.comparison && performance.comparison->correlation);
        // The filter's own energy ratio: the result's peak scaling undone.
        const double scale = *s.output_scale;
        // Energy goes with the square of the amplitude: a result scaled by 0.5 has a quarter of
        // the energy, and dividing by 0.25 gives the filter's own ratio. DOUBLE_EQ leaves room for
        // rounding in the last digits.
        EXPECT_DOUBLE_EQ(std::stod(row["energy_ratio"]), performance.comparison->energy_ratio / (scale * scale));
        // The recording and the noise the project ran with.
        EXPECT_EQ(row["recording"],
                  recording_.lexically_relative(fs::path(order[i]).parent_path()).generic_string());
        if (s.has_noise) {
            EXPECT_EQ(row["noise_mode"], "snr");
            EXPECT_EQ(row["noise_level_db"], "15");
            EXPECT_EQ(row["noise_seed"], std::to_string(*s.noise_seed));
        } else {
            EXPECT_EQ(row["noise_mode"], "");
            EXPECT_EQ(row["noise_seed"], "");
        }
        EXPECT_EQ(std::stod(row["correlation"]), *performance.comparison->correlation);
    }
    EXPECT_EQ(rows[0]["filter_type"], "band_pass");
    EXPECT_EQ(rows[5]["filter_type"], "low_pass");
    EXPECT_EQ(rows[0]["stability"], "stable");
    EXPECT_EQ(rows[0]["noise_seed"], "5");
    // A low-pass keeps less energy than it is given, whatever the peak
    // scaling of its result (the bug: above 1).
    EXPECT_LT(std::stod(rows[5]["energy_ratio"]), 1.0);

    // The same batch one job at a time gives the same CSV.
    const fs::path serial = folder_ / "serial.csv";
    ASSERT_EQ(run({"batch", handins.string(), nowhere.string(), "--csv", serial.string(), "--jobs", "1"}).status, 0);
    // With two jobs, projects may finish in a different order, so equal bytes show that the rows
    // do not depend on it.
    EXPECT_EQ(read_text(serial), read_text(csv));
}

// A batch that is refused, or that cannot write its CSV, must not touch grades already there. The
// earlier text is compared after each case, so a change shows under the name of the case that made
// it.
TEST_F(CliProjects, BatchThatCannotRunLeavesAnExistingCsvAlone)
{
    const fs::path project = save("p.sorvane", [](Session& s) { ASSERT_TRUE(s.apply_filter({"[1]", "[1, 1]", "1.0"}).ok()); });
    const fs::path empty = folder_ / "empty";
    fs::create_directories(empty);
    const fs::path csv = folder_ / "grades.csv";
    std::ofstream(csv) << "earlier grades\r\n";

    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool with_code;
        int status;
        const char* err_starts;
    };
    // In the last case the arguments, the code and the project are good and only the write can
    // fail, as the CSV's folder does not exist.
    const Case cases[] = {
        {"no access code", {"batch", project.string(), "--csv", csv.string()}, false, 1,
         "The report needs the access code"},
        {"no projects in the folder", {"batch", empty.string(), "--csv", csv.string()}, true, 1,
         "No project files (*.sorvane)"},
        {"no csv", {"batch", project.string()}, true, 2, "sorvane-cli: missing --csv"},
        {"no inputs", {"batch", "--csv", csv.string()}, true, 2, "sorvane-cli: batch needs at least one"},
        {"jobs zero", {"batch", project.string(), "--csv", csv.string(), "--jobs", "0"}, true, 2,
         "sorvane-cli: --jobs needs a whole number"},
        {"jobs text", {"batch", project.string(), "--csv", csv.string(), "--jobs", "two"}, true, 2,
         "sorvane-cli: --jobs needs a whole number"},
        {"csv in a missing folder", {"batch", project.string(), "--csv", (folder_ / "no" / "g.csv").string()}, true,
         1, "Could not write the CSV file: "},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args, "", c.with_code);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with(c.err_starts)) << c.name << ": " << r.err;
        EXPECT_EQ(read_text(csv), "earlier grades\r\n") << c.name;
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder_))
        left.push_back(entry.path().filename().string());
    // Looks for leftovers of a write begun and given up: names with .tmp in them or starting with
    // .grades. Only the top level is listed, which is where grades.csv stands.
    for (const std::string& name : left)
        EXPECT_FALSE(name.find(".tmp") != std::string::npos || name.starts_with(".grades")) << "left behind: " << name;
}

}  // namespace
}  // namespace sorvane
