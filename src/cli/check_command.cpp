/*
 * Grades one project against one assignment file and prints the resulting checklist.
 * add_check_command declares the arguments, check_check_options turns the parsed command into
 * CheckOptions, and run_check reads both files, grades the project and prints what check_text
 * builds. Mistakes in the arguments leave as UsageError before a file is read; later failures
 * leave as StepFailure.
 */
#include "cli/check_command.h"

#include "assignment/grading.h"
#include "cli/command_line.h"
#include "session/project.h"

#include <cstdio>
#include <iostream>

namespace sorvane::cli {

namespace fs = std::filesystem;

const std::string_view check_usage =
    "Usage: sorvane-cli check ASSIGNMENT PROJECT [--student ID]\n"
    "\n"
    "Prints the checklist of the hand-in PROJECT against the assignment file\n"
    "ASSIGNMENT, as the window's checklist shows it: each criterion with its\n"
    "value, margin, pass (✓) or fail (✗) and points, then the total and what\n"
    "is wrong with the hand-in. The design is run on the assignment's\n"
    "recording with the assignment's noise for that student.\n"
    "\n"
    "Options:\n"
    "  --student ID        the student id, for a project that is not a hand-in\n"
    "                      yet (a hand-in names its own)\n"
    "  -h, --help          show this text and exit\n";

CLI::App* add_check_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("check");
    command->set_help_flag("-h,--help");
    command->allow_extras();
    // These defaults reach only options added afterwards, so this comes before the add_option
    // calls; the positional then overrides it with TakeAll to keep both paths.
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Takes any number of values, so that a wrong count gets the message of check_check_options
    // instead of the parser's own.
    command->add_option("ASSIGNMENT_AND_PROJECT")->expected(-1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    command->add_option("--student");
    return command;
}

CheckOptions check_check_options(const CLI::App& command)
{
    reject_unknown_options(command);
    std::vector<std::string> positional = command.get_option("ASSIGNMENT_AND_PROJECT")->results();
    // Option-like leftovers were refused above, so what remains counts as paths and a surplus one
    // trips the count below.
    for (const std::string& extra : command.remaining())
        positional.push_back(extra);
    if (positional.size() != 2)
        throw UsageError{"check needs the assignment file and one project, in that order"};
    CheckOptions options;
    options.assignment = fs::path(positional[0]);
    options.project = fs::path(positional[1]);
    options.student = last_value(command, "--student");
    if (options.student) {
        if (const auto problem = id_problem(*options.student, "the student id"))
            throw UsageError{"--student: " + *problem};
    }
    return options;
}

std::string check_text(const Assignment& assignment, const GradedHandIn& graded)
{
    std::string out = "Assignment: " + assignment.title + " (" + assignment.id + ")\n";
    out += "Student: " + graded.student_id + "\n";
    // A failed grading has no recording or checklist to show, so only the heading and the problems
    // are written.
    if (graded.status != GradeStatus::failed) {
        out += "Recording: " + graded.recording;
        if (graded.noise) {
            char level[40];
            std::snprintf(level, sizeof level, "%.1f", graded.noise->level_db);
            // An SNR of 20 with seed 7 reads ", noise: SNR 20.0 dB, seed 7"; an absent seed prints
            // as 0.
            out += std::string(", noise: ") + (graded.noise->mode == NoiseMode::snr ? "SNR " : "level ") + level +
                   " dB, seed " + std::to_string(graded.noise_seed.value_or(0));
        } else {
            out += ", no noise";
        }
        out += "\n\n" + checklist_text(graded.checklist);
    }
    if (!graded.problems.empty()) {
        out += "\nProblems:\n";
        for (const std::string& problem : graded.problems)
            out += "  - " + problem + "\n";
    }
    return out;
}

void run_check(const CheckOptions& options)
{
    const Assignment assignment =
        run_step("Could not read the assignment: ", [&] { return read_assignment(options.assignment); });
    Project project = run_step("Could not open project: ", [&] { return read_project(options.project); });
    // A project that is already a hand-in keeps its own student and --student is ignored.
    // Otherwise the new HandIn carries this assignment's id and hash, tying it to the file just
    // read.
    if (!project.hand_in && options.student)
        project.hand_in = HandIn{assignment.id, assignment.sha256, *options.student};
    if (!project.hand_in)
        throw StepFailure{"Could not check the project: " + options.project.filename().string() +
                          " is not a hand-in; name the student with --student ID"};
    const Grader grader(assignment);
    const GradedHandIn graded = grader.grade_project(project, options.project);
    // Thrown before anything is printed, so a failed grading leaves standard output empty.
    if (graded.status == GradeStatus::failed)
        throw StepFailure{"Could not check the project: " + graded.problems.front()};
    std::cout << check_text(assignment, graded);
}

}  // namespace sorvane::cli
