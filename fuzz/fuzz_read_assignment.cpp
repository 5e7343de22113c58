// Any bytes as the text of an assignment file: the reader either refuses
// them with sorvane::Error naming the file, or returns an assignment that
// keeps the promises of assignment.h: a version it reads, valid ids, at most
// max_criteria criteria, finite points and limits that are not negative
// where that is impossible, per-student lists of at most
// max_per_student_choices, and a recording inside the assignment's folder.
// Its criteria then resolve for any student without a failure.
//
// The text goes through parse_assignment, which opens no file: no recording
// path in the input can make the fuzzer read one.
#include "assignment/assignment.h"
#include "base/error.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace {

const std::filesystem::path assignment_path = "/fuzz/assignments/hum.json";

bool finite_number(const std::optional<sorvane::AssignmentNumber>& number, bool non_negative)
{
    if (!number)
        return true;
    if (number->choices.empty() || number->choices.size() > sorvane::max_per_student_choices)
        return false;
    for (double value : number->choices)
        if (!std::isfinite(value) || (non_negative && value < 0.0))
            return false;
    return true;
}

bool valid(const sorvane::Assignment& a)
{
    if (a.format_version < 1 || a.format_version > sorvane::assignment_format_version)
        return false;
    if (sorvane::id_problem(a.id, "the assignment id"))
        return false;
    if (a.criteria.size() > sorvane::max_criteria)
        return false;
    const std::string folder = assignment_path.parent_path().string() + "/";
    const std::string recording = a.recording_path.string();
    if (recording.compare(0, folder.size(), folder) != 0 || recording.find("/../") != std::string::npos)
        return false;
    for (const sorvane::Criterion& c : a.criteria) {
        if (sorvane::id_problem(c.id, "a criterion id") || !std::isfinite(c.points) || c.points < 0.0)
            return false;
        if (!finite_number(c.frequency_hz, true) || !finite_number(c.band_low_hz, true) ||
            !finite_number(c.band_high_hz, true) || !finite_number(c.passband_low_hz, true) ||
            !finite_number(c.passband_high_hz, true) || !finite_number(c.minimum, false) ||
            !finite_number(c.maximum, false))
            return false;
    }
    return !a.noise || std::isfinite(a.noise->settings.level_db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    sorvane::Assignment assignment;
    try {
        assignment = sorvane::parse_assignment(text, assignment_path);
    } catch (const sorvane::Error& e) {
        const std::string message = e.what();
        const std::string prefix = assignment_path.filename().string();
        if (message.size() <= prefix.size() || message.compare(0, prefix.size(), prefix) != 0)
            std::abort();
        return 0;
    }
    if (!valid(assignment))
        std::abort();
    for (const char* student : {"s1", "student-2", "Z"}) {
        const auto criteria = sorvane::resolve_criteria(assignment, student);
        if (criteria.size() != assignment.criteria.size())
            std::abort();
        (void)sorvane::noise_seed_for(assignment, student);
    }
    return 0;
}
