// sorvane-cli: the command-line front end, over the same Session as the
// window.
//
//   sorvane-cli apply INPUT --num TEXT --den TEXT -o OUTPUT.wav [options]
//   sorvane-cli run PROJECT [-o OUTPUT.wav] [--plots DIR] [--report FILE|-]
//   sorvane-cli report --num TEXT --den TEXT --rate HZ [--format text|json]
//   sorvane-cli batch DIR_OR_FILES... --csv OUT.csv [--jobs N]
//   sorvane-cli grade ASSIGNMENT HANDIN... --csv OUT.csv [--jobs N]
//   sorvane-cli check ASSIGNMENT PROJECT [--student ID]
//   sorvane-cli export --num TEXT --den TEXT --rate HZ --format python|matlab|c
//   sorvane-cli bode --num TEXT --den TEXT --rate HZ [options] --csv FILE|-
//   sorvane-cli design --family F --band B --pass HZ[,HZ] --stop HZ[,HZ] [options]
//   sorvane-cli measure --num TEXT --den TEXT --rate HZ [--design-freq HZ] --csv FILE|-
//   sorvane-cli spectrogram INPUT [options] --csv FILE|- | --png FILE
//   sorvane-cli generate KIND [options] -o FILE.wav
//   sorvane-cli set-access-code   (reads the six digits from standard input)
//
// Each command lives in its own file pair: its section of the help text,
// add_<command>_command (the CLI11 subcommand and its options),
// check_<command>_options (the command line, checked, as a plain struct) and
// run_<command>. Adding a command is one such pair and its lines below.
#include "cli/access_code_command.h"
#include "cli/apply_command.h"
#include "cli/batch_command.h"
#include "cli/bode_command.h"
#include "cli/check_command.h"
#include "cli/command_line.h"
#include "cli/design_command.h"
#include "cli/export_command.h"
#include "cli/generate_command.h"
#include "cli/measure_command.h"
#include "cli/grade_command.h"
#include "cli/report_command.h"
#include "cli/run_command.h"
#include "cli/spectrogram_command.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <string_view>
#include <utility>

namespace {

using namespace sorvane::cli;

constexpr std::string_view exit_status_usage =
    "Exit status: 0 on success, 1 when loading, filtering or writing fails\n"
    "(the reason goes to standard error), 2 for bad arguments. batch: 0 when\n"
    "the CSV was written, even when some of its projects failed (grade too).\n";

std::string help_text()
{
    std::string text;
    for (const std::string_view section :
         {apply_usage, run_usage, report_usage, batch_usage, grade_usage, check_usage, export_usage, bode_usage,
          design_usage, measure_usage, spectrogram_usage, generate_usage, set_access_code_usage, exit_status_usage}) {
        if (!text.empty())
            text += '\n';
        text += section;
    }
    return text;
}

// The help of one command: its own section, and where the rest is.
std::string command_help(std::string_view name)
{
    const std::pair<std::string_view, std::string_view> sections[] = {
        {"apply", apply_usage},   {"run", run_usage},       {"report", report_usage},
        {"batch", batch_usage},   {"grade", grade_usage},   {"check", check_usage},
        {"export", export_usage}, {"bode", bode_usage},   {"design", design_usage},
        {"measure", measure_usage}, {"spectrogram", spectrogram_usage}, {"generate", generate_usage},
        {"set-access-code", set_access_code_usage}};
    for (const auto& [command, usage] : sections) {
        if (command == name)
            return std::string(usage) + "\nEvery command and the exit statuses: sorvane-cli --help\n";
    }
    return help_text();
}

// -h or --help, for the whole tool or for the command named first.
struct HelpRequested {};

bool is_command(const CLI::App& app, std::string_view name)
{
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
        if (command->get_name() == name)
            return true;
    }
    return false;
}

// Parses the command line; throws HelpRequested for -h/--help and UsageError
// for a command line that does not fit. CLI11's own texts are kept for the
// rare usage errors that have no message of ours.
void read_command_line(CLI::App& app, int argc, char** argv)
{
    if (argc < 2)
        throw UsageError{"missing command"};
    const std::string_view first = argv[1];
    if (first != "-h" && first != "--help" && !is_command(app, first))
        throw UsageError{"unknown command '" + std::string(first) + "'"};
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        throw HelpRequested{};
    } catch (const CLI::CallForAllHelp&) {
        throw HelpRequested{};
    } catch (const CLI::ArgumentMismatch&) {
        // Only an option at the very end can lack its value: CLI11 takes
        // the next argument as the value, whatever it looks like.
        throw UsageError{"option " + std::string(argv[argc - 1]) + " needs a value"};
    } catch (const CLI::ParseError& e) {
        throw UsageError{e.what()};
    }
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"", "sorvane-cli"};
    app.set_help_flag("-h,--help");
    // One command per run; a later command name is an argument of the first.
    app.require_subcommand(0, 1);
    CLI::App* apply = add_apply_command(app);
    CLI::App* run = add_run_command(app);
    CLI::App* report = add_report_command(app);
    CLI::App* batch = add_batch_command(app);
    CLI::App* export_ = add_export_command(app);
    CLI::App* set_access_code = add_set_access_code_command(app);
    CLI::App* bode = add_bode_command(app);
    CLI::App* grade = add_grade_command(app);
    CLI::App* check = add_check_command(app);
    CLI::App* design = add_design_command(app);
    CLI::App* measure = add_measure_command(app);
    CLI::App* spectrogram = add_spectrogram_command(app);
    CLI::App* generate = add_generate_command(app);

    ApplyOptions apply_options;
    RunOptions run_options;
    ReportOptions report_options;
    BatchOptions batch_options;
    ExportOptions export_options;
    BodeOptions bode_options;
    GradeOptions grade_options;
    CheckOptions check_options;
    DesignOptions design_options;
    MeasureOptions measure_options;
    SpectrogramOptions spectrogram_options;
    GenerateOptions generate_options;
    try {
        read_command_line(app, argc, argv);
        if (apply->parsed())
            apply_options = check_apply_options(*apply);
        else if (run->parsed())
            run_options = check_run_options(*run);
        else if (report->parsed())
            report_options = check_report_options(*report);
        else if (batch->parsed())
            batch_options = check_batch_options(*batch);
        else if (export_->parsed())
            export_options = check_export_options(*export_);
        else if (bode->parsed())
            bode_options = check_bode_options(*bode);
        else if (grade->parsed())
            grade_options = check_grade_options(*grade);
        else if (check->parsed())
            check_options = check_check_options(*check);
        else if (design->parsed())
            design_options = check_design_options(*design);
        else if (measure->parsed())
            measure_options = check_measure_options(*measure);
        else if (spectrogram->parsed())
            spectrogram_options = check_spectrogram_options(*spectrogram);
        else if (generate->parsed())
            generate_options = check_generate_options(*generate);
        else if (set_access_code->parsed())
            check_set_access_code_options(*set_access_code);
        else
            throw HelpRequested{};
    } catch (const HelpRequested&) {
        std::cout << (argc >= 2 && is_command(app, argv[1]) ? command_help(argv[1]) : help_text());
        return 0;
    } catch (const UsageError& e) {
        std::cerr << "sorvane-cli: " << e.message << "\n\n"
                  << (argc >= 2 && is_command(app, argv[1]) ? command_help(argv[1]) : help_text());
        return 2;
    }

    try {
        if (apply->parsed())
            run_apply(apply_options);
        else if (run->parsed())
            run_run(run_options);
        else if (report->parsed())
            run_report(report_options);
        else if (batch->parsed())
            run_batch(batch_options);
        else if (export_->parsed())
            run_export(export_options);
        else if (bode->parsed())
            run_bode(bode_options);
        else if (grade->parsed())
            run_grade(grade_options);
        else if (check->parsed())
            run_check(check_options);
        else if (design->parsed())
            run_design(design_options);
        else if (measure->parsed())
            run_measure(measure_options);
        else if (spectrogram->parsed())
            run_spectrogram(spectrogram_options);
        else if (generate->parsed())
            run_generate(generate_options);
        else
            run_set_access_code();
    } catch (const UsageError& e) {
        std::cerr << "sorvane-cli: " << e.message << '\n';
        return 2;
    } catch (const StepFailure& failure) {
        std::cerr << failure.message << '\n';
        return 1;
    }
    return 0;
}
