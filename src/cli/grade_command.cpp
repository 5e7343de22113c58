/*
 * Implements the grade subcommand: finds the hand-ins, grades them on several threads against one
 * assignment, and writes a CSV sheet with a summary count. Each hand-in owns the slot in the rows
 * vector that matches its place in the sorted file list, so the order of the sheet does not depend
 * on which thread finishes first. Grading has to be complete, and duplicate students flagged,
 * before grade_csv turns the rows into text. The sheet is built in memory and written in one go at
 * the end.
 */
#include "cli/grade_command.h"

#include "assignment/grading.h"
#include "base/atomic_file.h"
#include "base/trim.h"
#include "cli/batch_command.h"
#include "cli/command_line.h"
#include "cli/csv_text.h"
#include "cli/progress_line.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <iostream>
#include <thread>

namespace sorvane::cli {

namespace fs = std::filesystem;

const std::string_view grade_usage =
    "Usage: sorvane-cli grade ASSIGNMENT HANDIN... --csv OUT.csv [--jobs N] [-q]\n"
    "\n"
    "Grades hand-ins (.sorvane projects saved with \"Hand in\" or with 'apply\n"
    "--assignment') against the criteria of the assignment file ASSIGNMENT:\n"
    "each HANDIN file named, and every .sorvane file under each folder named.\n"
    "Every design is run on the assignment's own recording (never on a file a\n"
    "hand-in names) with the assignment's noise for that student. OUT.csv has\n"
    "one row per hand-in, sorted by path: the student id, the file, the status\n"
    "(graded, flagged: graded but look at the problems; failed: not graded),\n"
    "the problems, the recording and noise used, for each criterion its value,\n"
    "margin, pass and points, and the total. The same input gives the same\n"
    "CSV, whatever --jobs. The exit status is 0 when the CSV was written, also\n"
    "when some hand-ins failed.\n"
    "\n"
    "Options:\n"
    "  --csv FILE          the CSV file to write (replaced if it exists); '-'\n"
    "                      writes it to standard output, and the count of\n"
    "                      hand-ins then goes to standard error\n"
    "  --jobs N            hand-ins graded at the same time, default: one per\n"
    "                      processor thread\n"
    "  -q, --quiet         no progress line (it is drawn on standard error only\n"
    "                      when that is a terminal)\n"
    "  -h, --help          show this text and exit\n";

namespace {

// Caps both the default taken from the processor and an explicit --jobs; the first is lowered to
// it silently, the second is refused.
constexpr unsigned max_jobs = 256;

// Puts several texts into one CSV field: "a" and "b" give "a; b", and an empty list gives an empty
// field.
std::string join(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts)
        out += (out.empty() ? "" : "; ") + part;
    return out;
}

}  // namespace

CLI::App* add_grade_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("grade");
    command->set_help_flag("-h,--help");
    command->allow_extras();
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Takes the assignment and the hand-ins as one list, which check_grade_options splits by
    // position: the first entry is the assignment, the rest are inputs.
    command->add_option("ASSIGNMENT_AND_HANDINS")->expected(-1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (const char* name : {"--csv", "--jobs"})
        command->add_option(name);
    command->add_flag("-q,--quiet");
    return command;
}

GradeOptions check_grade_options(const CLI::App& command)
{
    reject_unknown_options(command);
    std::vector<std::string> positional = command.get_option("ASSIGNMENT_AND_HANDINS")->results();
    // Arguments CLI11 left over, kept because of allow_extras(), count as further hand-ins. They
    // go at the end, so the assignment stays first.
    for (const std::string& extra : command.remaining())
        positional.push_back(extra);
    if (positional.empty())
        throw UsageError{"grade needs the assignment file and at least one hand-in"};
    if (positional.size() < 2)
        throw UsageError{"grade needs at least one hand-in (a .sorvane file or a folder) after the assignment"};
    GradeOptions options;
    options.assignment = fs::path(positional.front());
    for (std::size_t i = 1; i < positional.size(); ++i)
        options.inputs.emplace_back(positional[i]);
    const auto csv = last_value(command, "--csv");
    if (!csv || csv->empty())
        throw UsageError{"missing --csv OUT.csv"};
    options.csv = fs::path(*csv);
    const unsigned threads = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the number is unknown, and one job is used then. A
    // machine with 512 threads gets 256.
    options.jobs = threads == 0 ? 1 : std::min(threads, max_jobs);
    if (const auto jobs = last_value(command, "--jobs")) {
        const std::string_view text = trim(*jobs);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars reads no minus sign into an unsigned value, so "-2" fails as text; "4x" fails
        // the end test, and "0" and "300" the range.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
            value > max_jobs)
            throw UsageError{"--jobs needs a whole number from 1 to " + std::to_string(max_jobs) + ", not '" +
                             *jobs + "'"};
        options.jobs = value;
    }
    options.quiet = command.get_option("--quiet")->count() > 0;
    return options;
}

// The header and the rows are built separately and have to agree column by column: 9 fixed fields,
// 4 per criterion, then 3 closing ones, so two criteria give 9 + 8 + 3 = 20. A column added to one
// must be added to the other at the same place.
std::string grade_csv(const Assignment& assignment, const std::vector<GradedHandIn>& rows)
{
    std::vector<std::string> header{"student_id", "file",      "status",         "problems",
                                    "recording",  "recording_sha256", "noise_mode", "noise_level_db",
                                    "noise_seed"};
    for (const Criterion& c : assignment.criteria) {
        for (const char* suffix : {"_value", "_margin", "_pass", "_points"})
            header.push_back(c.id + suffix);
    }
    for (const char* name : {"total_points", "possible_points", "notes"})
        header.emplace_back(name);

    // Summed from the assignment, not from a checklist, so a failed hand-in shows the same
    // possible points as the others.
    double possible = 0.0;
    for (const Criterion& c : assignment.criteria)
        possible += c.points;

    std::string out;
    add_csv_row(out, header);
    for (const GradedHandIn& row : rows) {
        // These follow the first nine header names in order. generic_string() writes forward
        // slashes on every platform, and missing noise data leaves its fields empty.
        std::vector<std::string> fields{row.student_id,
                                        row.file.generic_string(),
                                        std::string(status_key(row.status)),
                                        join(row.problems),
                                        row.recording,
                                        row.recording_sha256,
                                        row.noise ? (row.noise->mode == NoiseMode::snr ? "snr" : "amplitude") : "",
                                        row.noise ? csv_number(row.noise->level_db) : "",
                                        row.noise_seed ? std::to_string(*row.noise_seed) : ""};
        std::vector<std::string> notes;
        const bool measured = row.status != GradeStatus::failed;
        for (std::size_t i = 0; i < assignment.criteria.size(); ++i) {
            // A failed hand-in, or a checklist shorter than the criteria, still fills all four
            // columns, with zero points; skipping them would shift every later field to the left.
            if (!measured || i >= row.checklist.results.size()) {
                fields.insert(fields.end(), {"", "", "", "0"});
                continue;
            }
            const CriterionResult& r = row.checklist.results[i];
            // A stable criterion keeps its yes or no as a number, so 1.0 is written as "yes" and
            // 0.0 as "no"; other kinds print the value itself.
            const bool yes_no = r.criterion.kind == CriterionKind::stable;
            fields.push_back(!r.value ? "" : yes_no ? (*r.value > 0.5 ? "yes" : "no") : csv_number(*r.value));
            fields.push_back(r.margin ? csv_number(*r.margin) : "");
            fields.push_back(r.passed ? "yes" : "no");
            fields.push_back(csv_number(r.points));
            if (!r.note.empty())
                notes.push_back(r.criterion.id + ": " + r.note);
        }
        // The checklist total is used only for a hand-in that was graded or flagged; a failed one
        // gets 0, matching its criterion columns.
        fields.push_back(csv_number(measured ? row.checklist.total_points : 0.0));
        fields.push_back(csv_number(possible));
        fields.push_back(join(notes));
        add_csv_row(out, fields);
    }
    return out;
}

void run_grade(const GradeOptions& options)
{
    const Assignment assignment =
        run_step("Could not read the assignment: ", [&] { return read_assignment(options.assignment); });
    const std::vector<fs::path> hand_ins = batch_projects(options.inputs);
    if (hand_ins.empty())
        throw StepFailure{"No hand-ins (*.sorvane) were found in what was given. Nothing was written."};

    const Grader grader(assignment);
    // Only a warning: the run goes on, and the CSV is still written with a row for each hand-in.
    if (!grader.recording_problem().empty())
        std::cerr << "The assignment cannot be graded: " << grader.recording_problem() << '\n';

    ProgressLine line(options.quiet);
    BatchProgress progress(line, hand_ins.size(), "Hand-ins", "graded");
    // Sized in full before any thread starts. Workers then write to separate elements and the
    // vector never reallocates, so the rows need no lock.
    std::vector<GradedHandIn> rows(hand_ins.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        GradingScratch scratch;
        // The atomic increment hands each index to exactly one worker. Slow hand-ins do not hold
        // up the rest, as a free worker simply takes the next index; each worker stops at its
        // first index past the end.
        for (std::size_t i = next++; i < hand_ins.size(); i = next++) {
            rows[i] = grader.grade(hand_ins[i], scratch);
            progress.project_done();
        }
    };
    // No more workers than hand-ins. The calling thread is one of them, so 8 jobs with 3 hand-ins
    // start 2 threads, and a single job starts none.
    const std::size_t count = std::min<std::size_t>(options.jobs, hand_ins.size());
    {
        // The jthread destructors join at the end of this block, so every row is finished before
        // the code after it reads them.
        std::vector<std::jthread> threads;
        for (std::size_t t = 1; t < count; ++t)
            threads.emplace_back(worker);
        worker();
    }
    // Compares hand-ins with one another, so it needs all rows. It runs ahead of the CSV and the
    // count below, and both therefore report the same statuses.
    flag_duplicate_students(rows);
    line.erase();

    const std::string text = grade_csv(assignment, rows);
    // Only a bare "-" means standard output; "./-" names a file.
    const bool to_standard_output = options.csv == "-";
    if (to_standard_output) {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        std::cout.flush();
        if (!std::cout)
            throw StepFailure{"Could not write the CSV to standard output (is the disk full?)."};
    } else {
        run_step("Could not write the CSV file: ", [&] {
            const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
            write_file_atomically(options.csv, std::span(bytes, text.size()));
        });
    }
    // Indexed by the numeric value of GradeStatus, so the enum has to run graded 0, flagged 1,
    // failed 2. A further status needs a larger array and its own place in the summary.
    std::size_t counts[3] = {0, 0, 0};
    for (const GradedHandIn& row : rows)
        ++counts[static_cast<std::size_t>(row.status)];
    // With the CSV on standard output the count goes beside the progress,
    // so that the sheet stays a sheet.
    std::ostream& summary = to_standard_output ? std::cerr : std::cout;
    summary << rows.size() << (rows.size() == 1 ? " hand-in: " : " hand-ins: ") << counts[0] << " graded, "
            << counts[1] << " flagged, " << counts[2] << " failed; wrote "
            << (to_standard_output ? std::string("the CSV to standard output") : options.csv.string()) << '\n';
}

}  // namespace sorvane::cli
