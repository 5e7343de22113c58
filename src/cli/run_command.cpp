/*
 * Registers the run subcommand, checks its arguments and replays a saved project. run_run verifies
 * the access code if a report is wanted, restores and filters the project through
 * open_and_filter_project, prints its warnings, then gives the session away to
 * write_session_outputs. One progress line serves both long steps and is erased after each. With
 * no output requested, the project is still opened and filtered, which serves as a check.
 */
#include "cli/run_command.h"

#include "dsp/spectrum.h"
#include "cli/command_line.h"
#include "cli/progress_line.h"
#include "cli/project_steps.h"
#include "cli/session_outputs.h"
#include "session/session.h"

#include <iostream>
#include <vector>

namespace sorvane::cli {

const std::string_view run_usage =
    "Usage: sorvane-cli run PROJECT [-o OUTPUT.wav] [--plots DIR] [--report FILE|-]\n"
    "\n"
    "Opens the project file PROJECT (.sorvane, saved by the window or by\n"
    "'apply --save-project') as the window does: its recording, its noise\n"
    "(drawn again from its seed, so the very same noise), its kept designs and\n"
    "its design. A design that was not applied to the present signal is\n"
    "applied first, as \"Apply Filter\" would. Then writes what the window\n"
    "(and the apply run that made the project) gives for it, byte for byte.\n"
    "With none of the options below it only checks that the project runs.\n"
    "\n"
    "Options:\n"
    "  -o, --output FILE   write the filtered recording as a 16-bit mono WAV file\n"
    "  --plots DIR         write the four figures into DIR, as apply --plots\n"
    "  --report FILE       write the analysis report to FILE, or to standard\n"
    "                      output when FILE is -; needs the access code\n"
    "  --access-code CODE  the six-digit access code (default: the environment\n"
    "                      variable SORVANE_ACCESS_CODE)\n"
    "  -q, --quiet         no progress line (it is drawn on standard error only\n"
    "                      when that is a terminal)\n"
    "  -h, --help          show this text and exit\n";

CLI::App* add_run_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("run");
    command->set_help_flag("-h,--help");
    command->allow_extras();
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Takes every positional argument and overrides the TakeLast default, so that "a.sorvane
    // b.sorvane" arrives as two results and is refused, not quietly reduced to the last.
    command->add_option("PROJECT")->expected(-1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (const char* name : {"-o,--output", "--plots", "--report", "--access-code"})
        command->add_option(name);
    command->add_flag("-q,--quiet");
    return command;
}

RunOptions check_run_options(const CLI::App& command)
{
    reject_unknown_options(command);
    RunOptions options;
    const std::vector<std::string>& projects = command.get_option("PROJECT")->results();
    // Exactly one project is accepted; the message tells none from several.
    if (projects.size() != 1)
        throw UsageError{projects.empty() ? "missing PROJECT" : "more than one PROJECT given"};
    options.project = std::filesystem::path(projects.front());
    if (const auto output = last_value(command, "--output")) {
        // An empty name is refused here, before the project is opened and filtered for nothing.
        if (output->empty())
            throw UsageError{"-o needs a file name"};
        options.output = std::filesystem::path(*output);
    }
    if (const auto plots = last_value(command, "--plots")) {
        if (plots->empty())
            throw UsageError{"--plots needs a folder"};
        options.plots = std::filesystem::path(*plots);
    }
    // Kept as a string, not a path, because "-" has a meaning of its own.
    options.report = last_value(command, "--report");
    if (options.report && options.report->empty())
        throw UsageError{"--report needs a file name, or - for standard output"};
    options.access_code = last_value(command, "--access-code");
    options.quiet = command.get_option("--quiet")->count() > 0;
    return options;
}

void run_run(const RunOptions& options)
{
    // Comes first so that a wrong code fails before the long work; without --report no code is
    // needed.
    if (options.report)
        check_report_access(options.access_code);

    // Declared before progress, whose listener holds a pointer to it: destruction runs in reverse
    // order, so the line outlives the listener. If a step throws, its destructor erases what was
    // drawn.
    ProgressLine line(options.quiet);
    Progress progress(line.stage_listener());
    // Null when the line is not drawn, so the steps below have nothing to report to.
    Progress* const shown = line.shown() ? &progress : nullptr;
    Session session;
    const std::vector<std::string> warnings = open_and_filter_project(options.project, session, shown);
    // Clears the line before the warnings, which would otherwise start on the same terminal row.
    line.erase();
    for (const std::string& warning : warnings)
        std::cerr << "Warning: " << warning << '\n';

    SpectrumCalculator spectra;
    // Only the figures need spectra. The length has to be read now, because the session is moved
    // away in the call below.
    if (options.plots)
        spectra.prepare(session.state().working_signal->size());
    write_session_outputs(std::move(session), {options.output, options.plots, options.report}, spectra, shown);
    line.erase();
}

}  // namespace sorvane::cli
