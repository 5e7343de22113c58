// sorvane-cli grade, check and apply --assignment, run as processes: a
// hand-in made on the command line is graded as the window's checklist
// measures it, every hand-in gets its own row whatever is wrong with it, and
// the CSV is the same byte for byte with one job or several.
#include "assignment/assignment.h"
#include "assignment/sha256.h"
#include "media/wav_writer.h"
#include "session/project.h"

#include "support/cli_runner.h"
#include "support/csv_records.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using sorvane::testing::CliRun;
using sorvane::testing::parse_csv;
using sorvane::testing::read_text;
using sorvane::testing::run_cli;

// A notch at 50 Hz: 98696.044 is (2π·50)², so the numerator is zero at that frequency. In the
// denominator 62.83 is 2π·10, a notch about 10 Hz wide.
const std::string notch_num = "[1, 0, 98696.044]";
const std::string notch_den = "[1, 62.83, 98696.044]";

// Sets up a course folder with a recording and its assignment, and an empty folder for hand-ins.
// Tests make projects with apply through hand_in, then run grade or check on them and compare the
// CSV or text with the points the assignment allots. The recording must be written before
// task.json, which quotes its hash.
class CliGrade : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = scratch_.path();
        course_ = folder_ / "course";
        handins_ = folder_ / "handins";
        fs::create_directories(course_);
        fs::create_directories(handins_);
        // One second at 8000 Hz: a 300 Hz tone to keep and a 50 Hz hum to remove. The amplitudes
        // add up to at most 0.8, so the 16-bit file does not clip.
        std::vector<float> s(8000);
        for (std::size_t n = 0; n < s.size(); ++n) {
            const double t = static_cast<double>(n) / 8000;
            s[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 300 * t) +
                                      0.3 * std::sin(2 * std::numbers::pi * 50 * t));
        }
        write_wav16(course_ / "hum.wav", 8000, s);
        // The hash covers the bytes of the finished WAV file, header included, not the samples in
        // memory.
        const std::string wav = read_text(course_ / "hum.wav");
        const std::string sha = sha256_hex(std::span(reinterpret_cast<const unsigned char*>(wav.data()), wav.size()));
        // The raw string is interrupted to insert the hash. The points add up to 3 + 1 + 2 = 6,
        // the possible total the tests expect; changing a criterion means changing those totals as
        // well.
        std::ofstream(course_ / "task.json")
            << R"({"version": 1, "id": "hum-1", "title": "Remove the hum", "text": "Take the 50 Hz out.",
                 "recording": "hum.wav", "recording_sha256": ")" << sha << R"(",
                 "noise": {"mode": "snr", "level_db": 30, "seed": "per-student"},
                 "criteria": [
                   {"id": "notch", "kind": "gain_at", "frequency_hz": 50, "max_db": -20, "points": 3},
                   {"id": "stable", "kind": "stable", "points": 1},
                   {"id": "hum", "kind": "hum_reduction", "frequency_hz": 50, "min_db": 20, "points": 2}]})";
    }

    [[nodiscard]] CliRun run(const std::vector<std::string>& args) const
    {
        return run_cli(SORVANE_CLI, folder_, args);
    }

    // A hand-in made as a student makes it on the command line.
    CliRun hand_in(const std::string& student, const std::string& design_freq, const fs::path& file,
                   const fs::path& recording = {}) const
    {
        // An empty recording stands for the assignment's own hum.wav. The filter is the same for
        // every student, so hand-ins differ only in student, design frequency and recording.
        return run({"apply", (recording.empty() ? course_ / "hum.wav" : recording).string(), "--num", notch_num,
                    "--den", notch_den, "--design-freq", design_freq, "--assignment", (course_ / "task.json").string(),
                    "--student", student, "--save-project", file.string(), "--quiet"});
    }

    sorvane::testing::TempDir scratch_;
    fs::path folder_;
    fs::path course_;
    fs::path handins_;
};

TEST_F(CliGrade, OneRowPerHandInWithItsReasonAndTheSameBytesWithSeveralJobs)
{
    ASSERT_EQ(hand_in("anna", "50", handins_ / "anna.sorvane").status, 0);
    // The notch missed through the design frequency: the hum stays.
    ASSERT_EQ(hand_in("ben", "3999", handins_ / "ben.sorvane").status, 0);
    // A swapped recording: a clean copy of the student's own.
    write_wav16(handins_ / "clean.wav", 8000, std::vector<float>(8000, 0.1f));
    // Only flagged, not failed: the row below still expects all 6 points together with the remark
    // about the recording.
    ASSERT_EQ(hand_in("cleo", "50", handins_ / "cleo.sorvane", handins_ / "clean.wav").status, 0);
    {
        // Turns a copy of anna's project into one for another assignment and student. The lengths
        // 7 and 6 include the quotes, and only the first occurrence of each is replaced; if the
        // text were not found, replace would throw and fail the test.
        std::string other = read_text(handins_ / "anna.sorvane");
        other.replace(other.find("\"hum-1\""), 7, "\"lp-2\"");
        other.replace(other.find("\"anna\""), 6, "\"dan\"");
        std::ofstream(handins_ / "dan.sorvane") << other;
    }
    // Opening a named pipe for reading normally blocks until someone writes, and nobody does here,
    // so a grader that simply opened each hand-in would hang.
    ASSERT_EQ(::mkfifo((handins_ / "eve.sorvane").c_str(), 0600), 0);
    // JSON cut off after its first member, like a file that was only partly copied.
    std::ofstream(handins_ / "fay.sorvane") << "{\"format_version\": 1,";

    const fs::path csv = folder_ / "grades.csv";
    // The folder also holds clean.wav, which must not count as a hand-in: the summary expects six,
    // the .sorvane entries.
    const CliRun r = run({"grade", (course_ / "task.json").string(), handins_.string(), "--csv", csv.string(),
                          "--jobs", "3"});
    // Failed hand-ins do not make the command fail; they are reported in their rows and in the
    // summary.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("6 hand-ins: 2 graded, 1 flagged, 3 failed"), std::string::npos) << r.out;

    const auto records = parse_csv(read_text(csv));
    // One header and six hand-ins. This also keeps the loop over expected, which has six entries,
    // within bounds.
    ASSERT_EQ(records.size(), 7u);
    const std::vector<std::string>& header = records[0];
    EXPECT_EQ(header.front(), "student_id");
    // Keyed by column name, so the checks below do not depend on the order of the columns.
    std::vector<std::map<std::string, std::string>> rows;
    for (std::size_t i = 1; i < records.size(); ++i) {
        // A short record would make the indexing below run past its end, so the test stops here
        // instead.
        ASSERT_EQ(records[i].size(), header.size());
        std::map<std::string, std::string> row;
        for (std::size_t k = 0; k < header.size(); ++k)
            row[header[k]] = records[i][k];
        rows.push_back(row);
    }
    struct Expected {
        const char* student;
        const char* status;
        const char* problem;
        const char* total;
    };
    // Rows are matched by position, which holds because they come in file name order, anna to fay,
    // not in the order the jobs finish. ben keeps just the 1 point for a stable filter.
    const std::vector<Expected> expected{
        {"anna", "graded", "", "6"},
        {"ben", "graded", "", "1"},
        {"cleo", "flagged", "made with the recording 'clean.wav', not the assignment's 'hum.wav'", "6"},
        {"dan", "failed", "made for the assignment 'lp-2'", "0"},
        {"", "failed", "named pipe", "0"},
        {"", "failed", "ends too early", "0"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]["file"]);
        EXPECT_EQ(rows[i]["student_id"], expected[i].student);
        EXPECT_EQ(rows[i]["status"], expected[i].status);
        EXPECT_NE(rows[i]["problems"].find(expected[i].problem), std::string::npos) << rows[i]["problems"];
        EXPECT_EQ(rows[i]["total_points"], expected[i].total);
        // Failed hand-ins also show 6 possible points, so a zero can be told from an assignment
        // without points.
        EXPECT_EQ(rows[i]["possible_points"], "6");
    }
    // What was used: the assignment's recording and this student's noise.
    const Assignment assignment = read_assignment(course_ / "task.json");
    EXPECT_EQ(rows[0]["recording"], "hum.wav");
    EXPECT_EQ(rows[0]["noise_mode"], "snr");
    EXPECT_EQ(rows[0]["noise_level_db"], "30");
    // Computed afresh from the assignment and the student's name, so the seed can be reproduced
    // without the project.
    EXPECT_EQ(rows[0]["noise_seed"], std::to_string(noise_seed_for(assignment, "anna")));
    EXPECT_EQ(rows[1]["notch_pass"], "no");
    EXPECT_EQ(rows[1]["hum_pass"], "no");
    EXPECT_EQ(rows[1]["stable_value"], "yes");
    EXPECT_LT(std::stod(rows[0]["notch_value"]), -20.0);
    // For an upper limit the margin is the limit minus the value, positive when met: -45 dB
    // against -20 gives 25. The near-exact comparison needs the CSV to keep the full precision of
    // both numbers.
    EXPECT_DOUBLE_EQ(std::stod(rows[0]["notch_margin"]), -20.0 - std::stod(rows[0]["notch_value"]));

    const fs::path serial = folder_ / "serial.csv";
    ASSERT_EQ(run({"grade", (course_ / "task.json").string(), handins_.string(), "--csv", serial.string(), "--jobs", "1"})
                  .status,
              0);
    // Equal bytes mean that neither the row order nor the measured values may depend on how the
    // work was shared out.
    EXPECT_EQ(read_text(serial), read_text(csv));
}

TEST_F(CliGrade, CheckPrintsTheChecklistOfOneHandIn)
{
    // ben's hand-in fails one criterion and passes another, so a single run shows both marks.
    ASSERT_EQ(hand_in("ben", "3999", handins_ / "ben.sorvane").status, 0);
    const CliRun r = run({"check", (course_ / "task.json").string(), (handins_ / "ben.sorvane").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Assignment: Remove the hum (hum-1)\nStudent: ben\n"), std::string::npos) << r.out;
    // The expected text stops before the measured gain, so that number is not fixed here.
    EXPECT_NE(r.out.find("✗ notch: gain at 50 Hz ≤ -20 dB: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("✓ stable: filter stable: yes — 1 / 1 points"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Total: 1 / 6 points"), std::string::npos) << r.out;
    // A tiny negative number such as -0.001 rounds to -0.00 at two decimals; the checklist must
    // not print that.
    EXPECT_EQ(r.out.find("-0.00"), std::string::npos) << r.out;
}

// One refused command line; message may appear anywhere in stderr.
struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

// Inherits the set-up of CliGrade, so each case has a real task.json to refer to.
class CliGradeUsage : public CliGrade, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliGradeUsage, RefusedWithItsReason)
{
    std::vector<std::string> args;
    // The cases are built before any fixture exists, when the scratch folder is still unknown, so
    // TASK holds the place of the path until the test runs.
    for (const std::string& a : GetParam().args)
        args.push_back(a == "TASK" ? (course_ / "task.json").string() : a);
    const CliRun r = run(args);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// The set-up creates neither in.wav nor h, so each reason has to be found before those are needed.
// The last argument names each test after its case; GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliGradeUsage,
    ::testing::Values(
        UsageCase{"no_handin", {"grade", "TASK", "--csv", "x.csv"}, "at least one hand-in"},
        UsageCase{"no_csv", {"grade", "TASK", "h"}, "missing --csv"},
        UsageCase{"bad_jobs", {"grade", "TASK", "h", "--csv", "x.csv", "--jobs", "0"}, "--jobs needs"},
        UsageCase{"no_assignment", {"grade", "nowhere.json", "h", "--csv", "x.csv"}, "Could not read the assignment: nowhere.json"},
        UsageCase{"assignment_noise",
                  {"apply", "in.wav", "--num", "1", "--den", "1", "--assignment", "TASK", "--student", "a", "--snr", "10",
                   "--save-project", "p.sorvane"},
                  "leave out --snr"},
        UsageCase{"no_student",
                  {"apply", "in.wav", "--num", "1", "--den", "1", "--assignment", "TASK", "--save-project", "p.sorvane"},
                  "needs --student"},
        UsageCase{"bad_student",
                  {"apply", "in.wav", "--num", "1", "--den", "1", "--assignment", "TASK", "--student", "a b",
                   "--save-project", "p.sorvane"},
                  "only letters"},
        UsageCase{"no_project",
                  {"apply", "in.wav", "--num", "1", "--den", "1", "--assignment", "TASK", "--student", "a"},
                  "needs --save-project"},
        UsageCase{"check_not_a_hand_in", {"check", "TASK"}, "the assignment file and one project"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace sorvane
