/*
 * Registers the report subcommand, checks its arguments and prints an analysis report that rests
 * on the filter alone. The calls run from add_report_command through check_report_options to
 * run_report. The arguments are checked without looking at the access code, which run_report
 * verifies before it reads the filter. The whole report is built in memory before the first
 * character is printed.
 */
#include "cli/report_command.h"

#include "dsp/report.h"
#include "dsp/report_json.h"
#include "cli/command_line.h"
#include "cli/session_outputs.h"

#include <iostream>

namespace sorvane::cli {

namespace {

std::string make_report_usage()
{
    return std::string(
               "Usage: sorvane-cli report --num TEXT --den TEXT --rate HZ [--design-freq HZ]\n"
               "                          [--format text|json]\n"
               "\n"
               "Writes the analysis report on H(s) to standard output, without a\n"
               "recording (so without the signal figures): as the locked analysis tab\n"
               "shows it (text, the default), or every figure of it as JSON, each a\n"
               "number with its unit under a name that stays the same, for grading\n"
               "scripts. Needs the access code, as --report does.\n"
               "\n"
               "Options:\n") +
           std::string(filter_options_usage) +
           "  --format FORMAT     text or json\n"
           "  --access-code CODE  the six-digit access code (default: the environment\n"
           "                      variable SORVANE_ACCESS_CODE)\n"
           "  -h, --help          show this text and exit\n";
}

const std::string report_usage_text = make_report_usage();

}  // namespace

// Depends on report_usage_text being defined earlier in this file, so that the string exists when
// the view is made.
const std::string_view report_usage = report_usage_text;

CLI::App* add_report_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("report");
    command->set_help_flag("-h,--help");
    // Leaves stray arguments to check_report_options, which names the first one in its UsageError.
    command->allow_extras();
    // Applies only to options added after it, and lets a repeated option take its last value:
    // "--format text --format json" gives JSON.
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    add_filter_options(*command);
    command->add_option("--format");
    command->add_option("--access-code");
    return command;
}

ReportOptions check_report_options(const CLI::App& command)
{
    reject_unknown_options(command);
    if (!command.remaining().empty())
        throw UsageError{"report takes no file arguments; unexpected '" + command.remaining().front() + "'"};
    ReportOptions options;
    // Without --format the default of ReportOptions, text, stays in place. The comparison is
    // exact, so "JSON" is refused.
    if (const auto format = last_value(command, "--format")) {
        if (*format == "text")
            options.format = ReportFormat::text;
        else if (*format == "json")
            options.format = ReportFormat::json;
        else
            throw UsageError{"--format must be text or json, not '" + *format + "'"};
    }
    options.filter = check_filter_options(command);
    // Left empty when the option is absent; check_report_access then turns to the environment
    // variable.
    options.access_code = last_value(command, "--access-code");
    return options;
}

void run_report(const ReportOptions& options)
{
    check_report_access(options.access_code);
    const CheckedFilter checked = read_filter(options.filter);
    // The null pointers stand where a session would pass its working and filtered signals, and
    // false says there is no noise.
    const ReportInput input{checked.filter, options.filter.sample_rate, nullptr, nullptr, false};
    const std::string text =
        options.format == ReportFormat::json ? report_json(input, checked.design_freq_hz) : build_report(input);
    std::cout << text << std::flush;
    // The flush above forces the text out, so a failed write shows in the stream state here and
    // becomes an error instead of a silent success.
    if (!std::cout)
        throw StepFailure{"Could not write report: standard output is closed or full"};
}

}  // namespace sorvane::cli
