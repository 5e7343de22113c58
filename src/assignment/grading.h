#pragma once

#include "assignment/assignment.h"
#include "assignment/checklist.h"
#include "base/sample_buffer.h"
#include "media/audio_loader.h"
#include "session/project.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {

// Recordings larger than this are refused before they are read.
inline constexpr std::uintmax_t max_recording_bytes = std::uintmax_t{1} << 30;

// The outcome of grading one hand-in.
//  graded:  measured, nothing to remark;
//  flagged: measured, but something is wrong that the instructor should
//           look at (problems says what: a recording that is not the
//           assignment's, other noise, an older version of the assignment,
//           a design that cannot be applied, a student id handed in twice);
//  failed:  not measured (a file that cannot be read, not a hand-in, a
//           hand-in for another assignment, no valid student id, an
//           assignment whose recording cannot be used); no points.
enum class GradeStatus { graded, flagged, failed };

struct GradedHandIn {
    std::filesystem::path file;
    std::string student_id;
    GradeStatus status = GradeStatus::failed;
    std::vector<std::string> problems;
    // What the grading used: the assignment's recording (as the assignment
    // names it) and its SHA-256, and the assignment's noise with the seed of
    // this student. Empty and absent when the hand-in was not measured.
    std::string recording;
    std::string recording_sha256;
    std::optional<NoiseSettings> noise;
    std::optional<std::uint64_t> noise_seed;
    Checklist checklist;   // empty results when failed
};

// The assignment's recording, opened for grading: only a regular file inside
// the assignment's folder (a symbolic link that leads out of it is refused),
// at most max_recording_bytes, matching recording_sha256 when the
// assignment gives one.
struct AssignmentRecording {
    LoadedAudio audio;
    double clean_power = 0.0;
    std::string sha256;
    RecordingCheck check;   // size and FNV-1a, as projects record them
};

// Throws sorvane::Error saying what is wrong with the recording and what to
// do ("the recording 'hum.wav' does not match the assignment's
// recording_sha256 ...").
[[nodiscard]] AssignmentRecording open_assignment_recording(const Assignment& assignment);

// The working signal a student gets: the clean recording plus the
// assignment's noise drawn with the student's seed, as the window and the
// command line draw it (Session::add_noise with that seed); the clean
// recording itself when the assignment adds no noise.
[[nodiscard]] SampleBuffer student_working_signal(const Assignment& assignment, const AssignmentRecording& recording,
                                                  std::string_view student_id);

// The memory one grading thread reuses from one hand-in to the next (the
// working signal and the filtered result of a long recording are tens of
// megabytes each, and fresh memory costs a first touch of every page).
struct GradingScratch {
    Samples working;
    Samples filtered;
};

// Grades hand-ins of one assignment. The recording is read once, when the
// grader is made; grade() may then be called from several threads at once,
// each with a scratch of its own.
class Grader {
public:
    explicit Grader(Assignment assignment);

    [[nodiscard]] const Assignment& assignment() const { return assignment_; }
    // Why the recording cannot be used (every hand-in then fails with it);
    // empty when it can.
    [[nodiscard]] const std::string& recording_problem() const { return recording_problem_; }

    // Reads and grades the hand-in at `path`. Never throws for anything the
    // file holds: every problem ends up in the result. The hand-in's own
    // recording path is never opened; recordings come only from the
    // assignment's folder.
    [[nodiscard]] GradedHandIn grade(const std::filesystem::path& path) const;
    [[nodiscard]] GradedHandIn grade(const std::filesystem::path& path, GradingScratch& scratch) const;

    // The same for a hand-in already read (by 'sorvane-cli check').
    [[nodiscard]] GradedHandIn grade_project(const Project& project, const std::filesystem::path& path) const;
    [[nodiscard]] GradedHandIn grade_project(const Project& project, const std::filesystem::path& path,
                                             GradingScratch& scratch) const;

private:
    Assignment assignment_;
    std::optional<AssignmentRecording> recording_;
    std::string recording_problem_;
    SampleBuffer shared_working_;   // when every student gets the same noise
};

// Flags every hand-in whose student id appears in another one too
// ("the student id 's1' is also in 'b.sorvane'"); the rows keep their order.
void flag_duplicate_students(std::vector<GradedHandIn>& graded);

[[nodiscard]] std::string_view status_key(GradeStatus status);

}  // namespace sorvane
