// Grading on any assignment and any hand-in: the input is the text of an
// assignment file and the text of a hand-in (a project file), separated by
// the first NUL byte. The assignment's recording is a short real recording
// written once into a private folder, where the assignment lives too; the
// hand-in is written beside it and graded as `sorvane-cli grade` grades it.
//
// Nothing in either text may make grading fail as a whole or read anything
// but the assignment's recording: an assignment is either refused with
// sorvane::Error, or every hand-in gets a row. A row that was not measured
// gets no points; a measured one has one result per criterion, awards each
// at most its points (and only when it passed), and totals them.
#include "assignment/grading.h"
#include "base/error.h"
#include "media/wav_writer.h"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

std::filesystem::path folder;

void check(const sorvane::Grader& grader, const sorvane::GradedHandIn& row)
{
    const sorvane::Checklist& list = row.checklist;
    if (row.status == sorvane::GradeStatus::failed) {
        if (list.total_points != 0.0 || row.problems.empty())
            std::abort();
        return;
    }
    if (list.results.size() != grader.assignment().criteria.size())
        std::abort();
    double total = 0.0;
    for (const sorvane::CriterionResult& result : list.results) {
        if (!(result.points >= 0.0) || result.points > result.criterion.points || (result.points > 0.0 && !result.passed))
            std::abort();
        if (result.margin && std::isnan(*result.margin))
            std::abort();
        total += result.points;
    }
    if (std::abs(total - list.total_points) > 1e-9 * (1.0 + std::abs(total)))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    folder = std::filesystem::temp_directory_path() / ("sorvane-fuzz-grade-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A quarter of a second at 8 kHz: a 440 Hz tone with 50 Hz hum.
    std::vector<float> samples(2000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        samples[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440 * t) +
                                        0.3 * std::sin(2 * std::numbers::pi * 50 * t));
    }
    sorvane::write_wav16(folder / "hum.wav", 8000, samples);
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string assignment_text = input.substr(0, split);
    const std::string hand_in_text = split == std::string::npos ? std::string() : input.substr(split + 1);

    sorvane::Assignment assignment;
    try {
        assignment = sorvane::parse_assignment(assignment_text, folder / "hum.json");
    } catch (const sorvane::Error&) {
        return 0;
    }
    const std::filesystem::path hand_in = folder / "hand_in.sorvane";
    std::ofstream(hand_in, std::ios::binary | std::ios::trunc) << hand_in_text;

    const sorvane::Grader grader(assignment);
    std::vector<sorvane::GradedHandIn> rows{grader.grade(hand_in), grader.grade(hand_in)};
    sorvane::flag_duplicate_students(rows);
    for (const sorvane::GradedHandIn& row : rows)
        check(grader, row);
    return 0;
}
