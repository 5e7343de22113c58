/*
 * Implements the export subcommand: registers its options with CLI11, turns the parsed command
 * line into a plain ExportOptions, and renders the filter as source text. add_export_command has
 * to run before parsing, check_export_options after it, and run_export last, with the checked
 * result. Misuse surfaces as UsageError before any coefficient is read; trouble with the filter,
 * the conversion or the writing comes later as StepFailure.
 */
#include "cli/export_command.h"

#include "cli/command_line.h"
#include "base/atomic_file.h"
#include "dsp/sos.h"

#include <iostream>
#include <span>
#include <string>

namespace sorvane::cli {

namespace {

// Joined at run time because filter_options_usage is a string_view, which adjacent-literal
// concatenation cannot take. That view is set from a literal in another source file, so it is
// constant-initialized and ready before this call runs during start-up.
std::string make_export_usage()
{
    return std::string(
               "Usage: sorvane-cli export --num TEXT --den TEXT --rate HZ [--design-freq HZ]\n"
               "                          --format python|matlab|c [-o FILE]\n"
               "\n"
               "Writes the digital filter that Sorvane runs for H(s) at this sample\n"
               "rate (second-order sections with the gain folded into the first, from\n"
               "the bilinear transform pre-warped at the design frequency) together\n"
               "with the analog num/den: python, a snippet with numpy arrays and\n"
               "scipy.signal.sosfilt; matlab, a snippet for sosfilt or filter; c, a\n"
               "C99 header with the sections in double and in float and a per-sample\n"
               "processing function.\n"
               "\n"
               "Options:\n") +
           std::string(filter_options_usage) +
           "  --format FORMAT     python, matlab or c\n"
           "  -o, --output FILE   write to FILE (replaced if it exists) instead of\n"
           "                      standard output\n"
           "  -h, --help          show this text and exit\n";
}

const std::string export_usage_text = make_export_usage();

}  // namespace

// Points into export_usage_text, so that string has to be defined above it and must not change
// afterwards.
const std::string_view export_usage = export_usage_text;

CLI::App* add_export_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("export");
    command->set_help_flag("-h,--help");
    command->allow_extras();
    // Reaches only options added after this line, so it stands ahead of them: with "--format c
    // --format python", python wins.
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    add_filter_options(*command);
    command->add_option("--format");
    command->add_option("-o,--output");
    return command;
}

ExportOptions check_export_options(const CLI::App& command)
{
    reject_unknown_options(command);
    if (!command.remaining().empty())
        throw UsageError{"export takes no file arguments; unexpected '" + command.remaining().front() + "'"};
    ExportOptions options;
    const auto format = last_value(command, "--format");
    if (!format)
        throw UsageError{"missing --format python|matlab|c"};
    const auto read = coefficient_format_from_name(*format);
    if (!read)
        throw UsageError{"--format must be python, matlab or c, not '" + *format + "'"};
    options.format = *read;
    options.filter = check_filter_options(command);
    if (const auto output = last_value(command, "--output")) {
        if (output->empty())
            throw UsageError{"-o needs a file name"};
        options.output = std::filesystem::path(*output);
    }
    return options;
}

void run_export(const ExportOptions& options)
{
    const CheckedFilter checked = read_filter(options.filter);
    const double rate = options.filter.sample_rate;
    // The whole text is built in memory before any output starts, so a failed conversion writes
    // nothing and leaves an existing file as it was.
    const std::string text = run_step("Could not export coefficients: ", [&] {
        const SosFilter sos = design_sos(checked.filter, rate, checked.design_freq_hz);
        return export_coefficients(options.format, checked.filter, sos, rate, checked.design_freq_hz);
    });
    if (!options.output) {
        // Flushed before the stream is tested, since a full disk may show only when the buffer is
        // written out.
        std::cout << text << std::flush;
        if (!std::cout)
            throw StepFailure{"Could not export coefficients: standard output is closed or full"};
        return;
    }
    run_step("Could not export coefficients: ", [&] {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        write_file_atomically(*options.output, std::span(bytes, text.size()));
    });
}

}  // namespace sorvane::cli
