/*
 * Grades hand-in files written to a temporary course folder and checks the status, reason, score
 * and measured values of each. The fixture writes a recording and an assignment that names it by
 * hash, and builds the project a student would hand in; a case then alters the project, its file
 * or the course, and a Grader made from the assignment grades the result. A flagged hand-in is
 * still scored, while a failed one has no checklist results. Since the assignment is read from
 * disk each time it is asked for, changes to the course must come before the Grader is made.
 */
#include "assignment/grading.h"

#include "assignment/sha256.h"
#include "media/wav_writer.h"
#include "session/project.h"
#include "session/session.h"
#include "support/wav_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>

namespace sorvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr int rate = 8000;
const double w50 = 2 * std::numbers::pi * 50;

// One second of a 300 Hz tone with hum at `hum_hz`. Cases that need a recording other than the
// assignment's pass 60 instead of 50, which changes the samples and with them the hash.
void write_hum(const fs::path& path, double hum_hz)
{
    std::vector<float> s(rate);
    for (std::size_t n = 0; n < s.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        s[n] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 300 * t) +
                                  0.3 * std::sin(2 * std::numbers::pi * hum_hz * t));
    }
    write_wav16(path, rate, s);
}

std::string file_sha(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The braces pick the constructor that takes two iterators, since an iterator does not convert
    // to char. Reading through the stream buffer keeps whitespace, which formatted input would
    // skip.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return sha256_hex(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// A course folder: the assignment, its recording, and a folder of hand-ins.
class Grading : public ::testing::Test {
public:
    // The recording has to be on disk before the assignment is written, because the assignment
    // contains its hash.
    void SetUp() override
    {
        course_ = dir_.path() / "course";
        handins_ = dir_.path() / "handins";
        fs::create_directories(course_);
        fs::create_directories(handins_);
        write_hum(course_ / "hum.wav", 50);
        write_assignment(file_sha(course_ / "hum.wav"), "hum.wav");
    }

    // Public because the lambdas in the case tables call it from outside the class. A second call
    // replaces task.json. Both arguments go into the JSON as they are, so they must not hold
    // quotes or backslashes. The criteria are worth 3 + 2 + 1 = 6 points.
    void write_assignment(const std::string& sha, const std::string& recording)
    {
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before anything reads it.
        std::ofstream(course_ / "task.json")
            << R"({"version": 1, "id": "hum-1", "title": "Hum", "text": "Remove the hum.", "recording": ")" << recording
            << R"(", "recording_sha256": ")" << sha << R"(",
               "noise": {"mode": "snr", "level_db": 30, "seed": "per-student"},
               "criteria": [
                 {"id": "notch", "kind": "gain_at", "frequency_hz": 50, "max_db": -20, "points": 3},
                 {"id": "hum", "kind": "hum_reduction", "frequency_hz": 50, "min_db": 20, "points": 2},
                 {"id": "stable", "kind": "stable", "points": 1}]})";
    }

    // Reads the file anew on each call, so it reflects the latest write_assignment.
    [[nodiscard]] Assignment assignment() const { return read_assignment(course_ / "task.json"); }

protected:

    // The hand-in the window makes for `student`: the assignment's recording
    // and noise, the notch applied.
    [[nodiscard]] Project hand_in(const std::string& student) const
    {
        // The hash stored in the hand-in below is that of task.json as it is now. Rewriting the
        // assignment afterwards leaves the project with the old one.
        const Assignment a = assignment();
        Project p;
        p.recording_path = course_ / "hum.wav";
        p.recording_check = check_recording(course_ / "hum.wav");
        // The same text of w50 squared stands in both polynomials, so the notch stays centred on
        // 50 Hz whatever to_string rounds off. 62.83 is 2 pi times 10, a width of 10 Hz.
        p.design = {"[1, 0, " + std::to_string(w50 * w50) + "]", "[1, 62.83, " + std::to_string(w50 * w50) + "]", "50"};
        // Design and applied design agree in a proper hand-in, so the cases below that change one
        // also set the other.
        p.applied_design = p.design;
        p.design_filtered = true;
        // Dereferences the assignment's optional noise, so this helper works only with an
        // assignment that has some.
        p.noise = ProjectNoise{a.noise->settings, noise_seed_for(a, student)};
        p.hand_in = HandIn{a.id, a.sha256, student};
        return p;
    }

    TempDir dir_;
    fs::path course_;
    fs::path handins_;
};

// One way to hand in a file and the row it should get. `make` receives the project by value, so a
// case can spoil its copy freely.
struct HandInCase {
    const char* name;
    // Makes the hand-in file and returns its path.
    std::function<fs::path(Grading&, const fs::path& handins, Project good)> make;
    // Flagged rows keep their score and failed rows have none, so status and total have to be
    // chosen together.
    GradeStatus status;
    const char* problem;   // a part of the first problem; "" for none
    double total;
};

// Grading already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class HandInCases : public Grading, public ::testing::WithParamInterface<HandInCase> {};

// Returns the path so that a case can write the project and name its file in one expression.
fs::path save(const fs::path& path, const Project& p)
{
    write_project(path, p);
    return path;
}

TEST_P(HandInCases, EachGetsItsOwnRowAndReason)
{
    const HandInCase& c = GetParam();
    const Grader grader(assignment());
    ASSERT_EQ(grader.recording_problem(), "");
    const fs::path file = c.make(*this, handins_, hand_in("s1"));
    const GradedHandIn graded = grader.grade(file);
    // A status can be wrong with no problem recorded, so the message looks before it takes the
    // first one.
    EXPECT_EQ(graded.status, c.status) << (graded.problems.empty() ? "" : graded.problems.front());
    if (std::string(c.problem).empty()) {
        // The streamed message is evaluated only when the check fails, that is when there is a
        // problem to show; front() is not reached on an empty list.
        EXPECT_TRUE(graded.problems.empty()) << graded.problems.front();
    } else {
        ASSERT_FALSE(graded.problems.empty());
        EXPECT_NE(graded.problems.front().find(c.problem), std::string::npos) << graded.problems.front();
    }
    EXPECT_EQ(graded.checklist.total_points, c.total) << checklist_text(graded.checklist);
    // These values come from the assignment, whatever the project claims: a hand-in with a swapped
    // recording or without noise is still reported with hum.wav and the seed of s1.
    if (c.status != GradeStatus::failed) {
        EXPECT_EQ(graded.recording, "hum.wav");
        EXPECT_EQ(graded.noise_seed, noise_seed_for(grader.assignment(), "s1"));
        EXPECT_EQ(graded.checklist.possible_points, 6.0);
    } else {
        EXPECT_TRUE(graded.checklist.results.empty());
    }
}

// A full score is 6. With the notch missed, the gain (3) and the hum (2) fail and only the stable
// criterion's point is left. A design that cannot be applied is flagged with 0 points, not failed,
// so its row still shows 6 possible points.
INSTANTIATE_TEST_SUITE_P(
    Table, HandInCases,
    ::testing::Values(
        HandInCase{"good", [](Grading&, const fs::path& d, Project p) { return save(d / "a.sorvane", p); },
                   GradeStatus::graded, "", 6},
        HandInCase{"notch_missed_through_design_frequency",
                   [](Grading&, const fs::path& d, Project p) {
                       p.design.design_freq_text = "3999";
                       p.applied_design = p.design;
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::graded, "", 1},
        HandInCase{"another_assignment",
                   [](Grading&, const fs::path& d, Project p) {
                       p.hand_in->assignment_id = "lowpass-2";
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::failed, "made for the assignment 'lowpass-2'", 0},
        HandInCase{"older_version_of_the_assignment",
                   [](Grading&, const fs::path& d, Project p) {
                       p.hand_in->assignment_sha256 = std::string(64, '0');
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::flagged, "another version", 6},
        HandInCase{"swapped_recording",
                   [](Grading&, const fs::path& d, Project p) {
                       write_hum(d / "clean.wav", 60);
                       p.recording_path = d / "clean.wav";
                       // The check is renewed with the path, so the project is consistent in
                       // itself and differs only from the assignment.
                       p.recording_check = check_recording(d / "clean.wav");
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::flagged, "not the assignment's", 6},
        HandInCase{"recording_outside_never_opened",
                   [](Grading&, const fs::path& d, Project p) {
                       // The path names a file outside the course and hand-in folders. The
                       // expected reason quotes only its last part, and the full 6 points come
                       // from the assignment's own recording.
                       p.recording_path = "/etc/passwd";
                       p.recording_check.reset();
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::flagged, "made with the recording 'passwd'", 6},
        HandInCase{"other_noise",
                   [](Grading&, const fs::path& d, Project p) {
                       p.noise.reset();
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::flagged, "noise (none)", 6},
        HandInCase{"design_that_cannot_be_applied",
                   [](Grading&, const fs::path& d, Project p) {
                       // With all coefficients zero there is nothing to divide by, so no H exists.
                       p.design.denominator_text = "[0, 0]";
                       p.applied_design = p.design;
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::flagged, "cannot be applied", 0},
        HandInCase{"not_a_hand_in",
                   [](Grading&, const fs::path& d, Project p) {
                       p.hand_in.reset();
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::failed, "not a hand-in", 0},
        HandInCase{"empty_student_id",
                   [](Grading&, const fs::path& d, Project p) {
                       p.hand_in->student_id = "";
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::failed, "student id is empty", 0},
        HandInCase{"student_id_with_a_comma",
                   [](Grading&, const fs::path& d, Project p) {
                       p.hand_in->student_id = "a,b";
                       return save(d / "a.sorvane", p);
                   },
                   GradeStatus::failed, "only letters", 0},
        HandInCase{"fifo",
                   [](Grading&, const fs::path& d, Project) {
                       // Opening a pipe for reading blocks until something opens it for writing,
                       // so the grader has to find out the file's type first or this test would
                       // hang. EXPECT is used because ASSERT returns without a value, which a
                       // lambda that returns a path does not allow.
                       EXPECT_EQ(::mkfifo((d / "a.sorvane").c_str(), 0600), 0);
                       return d / "a.sorvane";
                   },
                   GradeStatus::failed, "named pipe", 0},
        HandInCase{"device",
                   [](Grading&, const fs::path& d, Project) {
                       // /dev/zero never reaches an end, so reading it whole would not finish. The
                       // link has an ordinary hand-in name, so the type must be taken from what it
                       // points to.
                       fs::create_symlink("/dev/zero", d / "a.sorvane");
                       return d / "a.sorvane";
                   },
                   GradeStatus::failed, "device", 0},
        HandInCase{"folder",
                   [](Grading&, const fs::path& d, Project) {
                       fs::create_directory(d / "a.sorvane");
                       return d / "a.sorvane";
                   },
                   GradeStatus::failed, "folder", 0},
        HandInCase{"two_gigabytes",
                   [](Grading&, const fs::path& d, Project) {
                       std::ofstream(d / "a.sorvane") << "{";
                       // The value is 2^31, one more than a 32-bit int can hold, hence the
                       // uintmax_t.
                       fs::resize_file(d / "a.sorvane", std::uintmax_t{2} << 30);   // sparse
                       return d / "a.sorvane";
                   },
                   GradeStatus::failed, "larger than", 0},
        HandInCase{"too_many_kept_designs",
                   [](Grading&, const fs::path& d, Project p) {
                       // The file is made by editing the text of a valid project, so the list of
                       // kept designs is the only thing wrong with it.
                       std::string text = project_text(d / "a.sorvane", p);
                       std::string kept = "\"kept_designs\": [";
                       // Nine entries, one more than the limit, each complete, so the count alone
                       // can be the reason.
                       for (int i = 0; i < 9; ++i)
                           kept += std::string(i ? "," : "") +
                                   R"({"name": "H)" + std::to_string(i) + R"(", "numerator": "[1]", "denominator": "[1, 1]", "design_frequency": "1.0"})";
                       const std::size_t at = text.find("\"kept_designs\": [");
                       // The key is 17 characters long, so at + 17 is the first character inside
                       // the list. A comma is needed only if entries follow; before a closing
                       // bracket it would make the JSON invalid and fail the file for another
                       // reason. The argument is evaluated before replace changes the text.
                       text.replace(at, std::string("\"kept_designs\": [").size(), kept + (text[at + 17] == ']' ? "" : ","));
                       std::ofstream(d / "a.sorvane") << text;
                       return d / "a.sorvane";
                   },
                   GradeStatus::failed, "at most 8", 0},
        // A project that claims thirty thousand kept designs: refused on
        // the count, with the other hand-ins graded.
        HandInCase{"thirty_thousand_kept_designs",
                   [](Grading&, const fs::path& d, Project p) {
                       std::string text = project_text(d / "a.sorvane", p);
                       const std::string key = "\"kept_designs\": [";
                       const std::size_t at = text.find(key);
                       std::string kept = key;
                       for (int i = 0; i < 30000; ++i)
                           kept += i ? ",{}" : "{}";
                       text.replace(at, key.size(), kept + (text[at + key.size()] == ']' ? "" : ","));
                       // The entries take just under 90,000 bytes. The file must stay within the
                       // size limit, or it would be refused for its size before its count
                       // mattered.
                       EXPECT_LE(text.size(), sorvane::max_project_file_bytes);
                       std::ofstream(d / "a.sorvane") << text;
                       return d / "a.sorvane";
                   },
                   GradeStatus::failed, "at most 8", 0},
        // A megabyte of empty entries, about 330,000 kept designs: refused
        // at the ninth, before the others are read (a reader that counted
        // them after parsing would say how many there are).
        HandInCase{"a_megabyte_of_kept_designs",
                   [](Grading&, const fs::path& d, Project p) {
                       std::string text = project_text(d / "a.sorvane", p);
                       const std::string key = "\"kept_designs\": [";
                       const std::size_t at = text.find(key);
                       // The 16 bytes kept back leave room for the comma that may follow the new
                       // entries.
                       const std::size_t room = sorvane::max_project_file_bytes - text.size() - 16;
                       std::string kept = key + "{}";
                       // Each round adds three characters and stops before the added text exceeds
                       // `room`. The file therefore ends less than 20 bytes below the limit, which
                       // the two checks below confirm.
                       while (kept.size() + 3 <= key.size() + room)
                           kept += ",{}";
                       text.replace(at, key.size(), kept + (text[at + key.size()] == ']' ? "" : ","));
                       EXPECT_GT(text.size(), sorvane::max_project_file_bytes - 64);
                       EXPECT_LE(text.size(), sorvane::max_project_file_bytes);
                       std::ofstream(d / "a.sorvane") << text;
                       return d / "a.sorvane";
                   },
                   GradeStatus::failed, "field 'kept_designs' holds more than 8 designs; at most 8 can be kept", 0},
        HandInCase{"missing_file", [](Grading&, const fs::path& d, Project) { return d / "gone.sorvane"; },
                   GradeStatus::failed, "does not exist", 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// One way to break the assignment's recording. `problem` must appear both in the grader's own
// report and as the first reason of the hand-in.
struct RecordingCase {
    const char* name;
    // Returns nothing, so a case may use ASSERT.
    std::function<void(Grading&, const fs::path& course)> make;
    const char* problem;
};

class AssignmentRecordingCases : public Grading, public ::testing::WithParamInterface<RecordingCase> {};

TEST_P(AssignmentRecordingCases, FailEveryHandInWithTheReasonAndNeverHang)
{
    const RecordingCase& c = GetParam();
    const Project good = hand_in("s1");
    // The hand-in is made while the course is still intact, since hand_in reads both the recording
    // and the assignment. The failure can then come only from what `make` changes.
    const fs::path file = save(handins_ / "a.sorvane", good);
    c.make(*this, course_);
    // Built after the change, because some cases rewrite task.json to name another recording.
    const Grader grader(assignment());
    EXPECT_NE(grader.recording_problem().find(c.problem), std::string::npos) << grader.recording_problem();
    const GradedHandIn graded = grader.grade(file);
    EXPECT_EQ(graded.status, GradeStatus::failed);
    ASSERT_FALSE(graded.problems.empty());
    EXPECT_NE(graded.problems.front().find(c.problem), std::string::npos) << graded.problems.front();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AssignmentRecordingCases,
    ::testing::Values(
        RecordingCase{"changed_recording", [](Grading&, const fs::path& course) { write_hum(course / "hum.wav", 60); },
                      "does not match the assignment's recording_sha256"},
        RecordingCase{"link_out_of_the_folder",
                      [](Grading& g, const fs::path& course) {
                          // The file lies beside the course folder, not in it, and is a valid
                          // recording.
                          write_hum(course.parent_path() / "outside.wav", 50);
                          fs::create_symlink(course.parent_path() / "outside.wav", course / "link.wav");
                          // The hash is taken through the link and so matches the file. Where the
                          // link leads is then the only ground for refusal.
                          g.write_assignment(file_sha(course / "link.wav"), "link.wav");
                      },
                      "leads outside the assignment's folder"},
        RecordingCase{"fifo",
                      [](Grading& g, const fs::path& course) {
                          // The assignment gets a made-up hash below, because file_sha would open
                          // the pipe and wait for a writer.
                          ASSERT_EQ(::mkfifo((course / "pipe.wav").c_str(), 0600), 0);
                          g.write_assignment(std::string(64, 'a'), "pipe.wav");
                      },
                      "named pipe"},
        RecordingCase{"missing", [](Grading&, const fs::path& course) { fs::remove(course / "hum.wav"); },
                      "does not exist"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// What the grader measures is what the student's checklist showed: hand-ins
// made as the window makes them (load, the student's noise, apply, hand in),
// every criterion on H and on the sound, for several students and designs,
// compared value for value, to the last bit.
TEST_F(Grading, MeasuresExactlyWhatTheStudentsChecklistShowed)
{
    // A second assignment beside task.json, on the same recording. It gives no recording hash, and
    // half of its criteria are measured on the sound, where a difference in noise or filtering
    // would show.
    std::ofstream(course_ / "sound.json")
        << R"({"version": 1, "id": "hum-2", "title": "Hum", "text": "Remove the hum.", "recording": "hum.wav",
               "noise": {"mode": "snr", "level_db": 20, "seed": "per-student"},
               "criteria": [
                 {"id": "notch", "kind": "gain_at", "frequency_hz": 50, "max_db": -20, "points": 3},
                 {"id": "ripple", "kind": "passband_ripple", "band_hz": [250, 350], "max_db": 1, "points": 1},
                 {"id": "stop", "kind": "stopband_attenuation", "band_hz": [45, 55], "min_db": 10, "points": 1},
                 {"id": "hum", "kind": "hum_reduction", "frequency_hz": 50, "min_db": 20, "points": 2},
                 {"id": "tone", "kind": "hum_reduction", "frequency_hz": 300, "min_db": -3, "points": 1},
                 {"id": "snr", "kind": "snr_improvement", "min_db": 0, "points": 2}]})";
    const Assignment a = read_assignment(course_ / "sound.json");
    const Grader grader(a);
    ASSERT_EQ(grader.recording_problem(), "");
    const std::string w2 = std::to_string(w50 * w50);
    // The third design has 444.3 = sqrt(2) times 314.16 as its middle term, a second-order
    // Butterworth low-pass at 50 Hz. It weakens the 300 Hz tone as well, so the comparison also
    // covers criteria that are missed.
    const FilterDesign designs[] = {
        {"[1, 0, " + w2 + "]", "[1, 62.83, " + w2 + "]", "50"},
        {"[1, 0, " + w2 + "]", "[1, 62.83, " + w2 + "]", "3999"},   // the notch missed
        {"[98696.044]", "[1, 444.3, 98696.044]", "50"},              // a low-pass
    };
    // All nine hand-ins pass through it, so a value left over from an earlier one would show up as
    // a difference below.
    GradingScratch scratch;   // reused from one hand-in to the next, as the command line does
    int made = 0;
    // The list holds character pointers; each is converted to a std::string, which the
    // concatenations below need.
    for (const std::string student : {"s1", "s2", "s3"}) {
        for (const FilterDesign& design : designs) {
            // A new session for each design, so no noise or filtering carries over from the one
            // before.
            Session session;
            ASSERT_TRUE(session.load(course_ / "hum.wav").ok());
            ASSERT_TRUE(session.add_noise(a.noise->settings, noise_seed_for(a, student)).ok());
            ASSERT_TRUE(session.apply_filter(design).ok());
            // Set before saving, so that the file carries the hand-in's ids.
            session.set_assignment(AssignmentWork{a.path, HandIn{a.id, a.sha256, student}});
            // The running number keeps the files of one student apart: s1_0 to s1_2, then s2_3 and
            // so on.
            const fs::path file = handins_ / (student + "_" + std::to_string(made++) + ".sorvane");
            ASSERT_TRUE(session.save_project(file).ok());

            // Measured from the live session, while the grader below sees only the saved file. A
            // value that lost digits on its way through the file would break the equality.
            const Checklist shown = session_checklist(resolve_criteria(a, student), session.state());
            const GradedHandIn graded = grader.grade(file, scratch);
            ASSERT_EQ(graded.status, GradeStatus::graded) << graded.problems.front();
            // The loop indexes both lists, so a difference in length has to end the test here.
            ASSERT_EQ(graded.checklist.results.size(), shown.results.size());
            for (std::size_t i = 0; i < shown.results.size(); ++i) {
                const CriterionResult& want = shown.results[i];
                const CriterionResult& got = graded.checklist.results[i];
                const std::string where = student + ", " + design.design_freq_text + " Hz, " + want.criterion.id;
                // Two missing values compare equal, so without this check a criterion measured on
                // neither side would pass as a match.
                ASSERT_TRUE(want.value.has_value()) << where << ": " << want.note;
                // Exact equality is intended; a tolerance would hide a difference between the two
                // ways of computing the value.
                EXPECT_EQ(got.value, want.value) << where;
                EXPECT_EQ(got.margin, want.margin) << where;
                EXPECT_EQ(got.passed, want.passed) << where;
                EXPECT_EQ(got.points, want.points) << where;
            }
            EXPECT_EQ(graded.checklist.total_points, shown.total_points) << student;
        }
    }
}

TEST_F(Grading, DuplicateStudentsAreFlaggedAndTheSameStudentGetsTheSameNoise)
{
    const Grader grader(assignment());
    const fs::path a = save(handins_ / "a.sorvane", hand_in("s1"));
    const fs::path b = save(handins_ / "b.sorvane", hand_in("s1"));
    const fs::path c = save(handins_ / "c.sorvane", hand_in("s2"));
    std::vector<GradedHandIn> rows{grader.grade(a), grader.grade(b), grader.grade(c)};
    // Duplicates show only once all rows are there, since each file is graded on its own. The call
    // changes the rows in place, and s2 must keep its status.
    flag_duplicate_students(rows);
    EXPECT_EQ(rows[0].status, GradeStatus::flagged);
    EXPECT_EQ(rows[1].status, GradeStatus::flagged);
    // The reason names the other file, so the two hand-ins can be found from either row.
    EXPECT_NE(rows[0].problems.back().find("b.sorvane"), std::string::npos) << rows[0].problems.back();
    EXPECT_EQ(rows[2].status, GradeStatus::graded);
    EXPECT_NE(rows[0].noise_seed, rows[2].noise_seed);
    ASSERT_EQ(rows[0].checklist.results.size(), rows[1].checklist.results.size());
    // Both files of s1 get the same noise, so every value must agree exactly, including the one
    // measured on the sound.
    for (std::size_t i = 0; i < rows[0].checklist.results.size(); ++i)
        EXPECT_EQ(rows[0].checklist.results[i].value, rows[1].checklist.results[i].value) << i;
}

}  // namespace
}  // namespace sorvane
