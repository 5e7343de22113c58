#pragma once

#include "media/noise.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// The version written into assignment files that this program reads; a file
// of a higher version is refused.
inline constexpr int assignment_format_version = 1;

// Assignment files are small: anything larger is refused before parsing.
inline constexpr std::size_t max_assignment_file_bytes = 256 * 1024;
inline constexpr std::size_t max_criteria = 64;
inline constexpr std::size_t max_per_student_choices = 64;
// Ids (of the assignment, of a criterion, of a student): 1 to this many
// letters, digits, '.', '_' or '-', so that they are safe in a CSV header,
// a file name and a terminal.
inline constexpr std::size_t max_id_bytes = 64;

// What a criterion is measured on.
//  digital: the digital filter the program applies (bilinear transform at the
//           recording's sample rate, pre-warped at the design frequency)
//  analog:  H(s) itself
//  sound:   the recording, the working signal and the filtered result
enum class Measure { digital, analog, sound };

enum class CriterionKind {
    gain_at,               // gain at frequency_hz, dB; min_db and/or max_db
    passband_ripple,       // max - min gain over band_hz, dB; max_db
    stopband_attenuation,  // passband gain - the largest gain over band_hz, dB; min_db
    stable,                // every pole inside the stable region; no limit
    order,                 // number of poles; max
    overshoot,             // step response overshoot of H(s), %; max_percent
    settling_time,         // step response 2 % settling time of H(s), s; max_s
    snr_improvement,       // SNR(filtered, clean) - SNR(working, clean), dB; min_db
    hum_reduction,         // level at frequency_hz, working minus filtered, dB; min_db
};

// A number of the assignment: one value, or a list of which each student
// gets the one at the place their id picks (see pick_index).
struct AssignmentNumber {
    std::vector<double> choices;   // one value, or the per-student list
    [[nodiscard]] bool per_student() const { return choices.size() > 1; }
    [[nodiscard]] double value_for(std::size_t pick) const { return choices[pick % choices.size()]; }
};

struct Criterion {
    std::string id;
    std::string description;                    // optional words for the checklist
    CriterionKind kind = CriterionKind::stable;
    Measure measure = Measure::digital;
    double points = 0.0;                        // finite, >= 0
    std::optional<AssignmentNumber> frequency_hz;   // gain_at, hum_reduction
    std::optional<AssignmentNumber> band_low_hz;    // passband_ripple, stopband_attenuation
    std::optional<AssignmentNumber> band_high_hz;
    std::optional<AssignmentNumber> passband_low_hz;   // stopband_attenuation, optional
    std::optional<AssignmentNumber> passband_high_hz;
    std::optional<AssignmentNumber> minimum;    // min_db
    std::optional<AssignmentNumber> maximum;    // max_db, max, max_percent, max_s
};

struct AssignmentNoise {
    NoiseSettings settings;
    std::optional<std::uint64_t> seed;   // absent: "per-student"
};

struct Assignment {
    std::filesystem::path path;          // the assignment file, absolute
    std::string sha256;                  // of the file's bytes
    int format_version = assignment_format_version;
    std::string id;
    std::string title;
    std::string text;
    // The recording, inside the assignment's folder: the path as written
    // (relative) and resolved (absolute, lexically normal).
    std::string recording_text;
    std::filesystem::path recording_path;
    std::optional<std::string> recording_sha256;   // lower case
    std::optional<AssignmentNoise> noise;
    std::vector<Criterion> criteria;
};

// Reads an assignment file. Throws sorvane::Error with a message that starts
// with the file's name and says what is wrong and what to do: a file that is
// no regular file (folder, FIFO, device) or larger than
// max_assignment_file_bytes, JSON that is not valid, a newer version, an
// unknown field (a misspelt limit would otherwise go unchecked), a missing
// field or one of the wrong type, a limit that is not a finite number or is
// negative where that is impossible (points, frequencies, orders, times), a
// recording path that is absolute, climbs out with "..", or is empty.
[[nodiscard]] Assignment read_assignment(const std::filesystem::path& path);

// What read_assignment does with the file's bytes; `path` names the file
// (its folder resolves the recording). Opens nothing.
[[nodiscard]] Assignment parse_assignment(const std::string& bytes, const std::filesystem::path& path);

// Whether `id` is a valid id (see max_id_bytes); the reason when it is not,
// naming `what` ("the student id").
[[nodiscard]] std::optional<std::string> id_problem(std::string_view id, std::string_view what);

// The place in every per-student list that the student `student_id` gets:
// FNV-1a of the assignment id, a line break and the student id. Lists of the
// same length give the same place, so a 50/60 Hz hum list and a 50/60 Hz
// notch list agree.
[[nodiscard]] std::uint64_t student_pick(const Assignment& assignment, std::string_view student_id);

// The noise seed of "seed": "per-student", derived from the assignment id
// and the student id; the fixed seed when one is given.
[[nodiscard]] std::uint64_t noise_seed_for(const Assignment& assignment, std::string_view student_id);

// A criterion with its numbers chosen for one student.
struct ResolvedCriterion {
    std::string id;
    std::string description;
    CriterionKind kind = CriterionKind::stable;
    Measure measure = Measure::digital;
    double points = 0.0;
    double frequency_hz = 0.0;
    double band_low_hz = 0.0;
    double band_high_hz = 0.0;
    std::optional<double> passband_low_hz;
    std::optional<double> passband_high_hz;
    std::optional<double> minimum;
    std::optional<double> maximum;
};

[[nodiscard]] std::vector<ResolvedCriterion> resolve_criteria(const Assignment& assignment,
                                                              std::string_view student_id);

// The key of a kind or a measure as the file writes it ("gain_at", "sound").
[[nodiscard]] std::string_view kind_key(CriterionKind kind);
[[nodiscard]] std::string_view measure_key(Measure measure);

}  // namespace sorvane
