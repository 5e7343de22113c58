/*
 * Registers the measure subcommand, turns its parsed arguments into MeasureOptions and carries out
 * the measurement. The calls go in that order: add_measure_command before parsing,
 * check_measure_options on the parsed command, run_measure on the checked options. Errors in the
 * arguments surface as UsageError before a filter is read, and output begins only once the CSV
 * columns have been computed.
 */
#include "cli/measure_command.h"

#include "cli/command_line.h"
#include "dsp/figure_csv.h"
#include "dsp/measured_response.h"

#include <iostream>

namespace sorvane::cli {

namespace {

std::string make_measure_usage()
{
    return std::string(
               "Usage: sorvane-cli measure --num TEXT --den TEXT --rate HZ [--design-freq HZ]\n"
               "                           --csv FILE|-\n"
               "\n"
               "Measures the response of the filter that applying H(s) at HZ gives, as in\n"
               "the lab: a logarithmic sweep from 10 Hz to half the rate is run through\n"
               "the filter and the response is read back from input and output, on 400\n"
               "frequencies from 20 Hz to half the rate (spaced evenly on a log scale),\n"
               "beside the theory, the applied digital filter's own response.\n"
               "\n"
               "Options:\n") +
           std::string(filter_options_usage) +
           "  --csv FILE          the CSV file to write (replaced if it exists), or - for\n"
           "                      standard output. Columns: frequency_hz,\n"
           "                      measured_magnitude_db, measured_phase_deg,\n"
           "                      theory_magnitude_db, theory_phase_deg (dB and degrees,\n"
           "                      phases between -180 and 180)\n"
           "  -h, --help          show this text and exit\n";
}

const std::string measure_usage_text = make_measure_usage();

}  // namespace

// Views the string defined just above; that order within the file ensures the text is built before
// the view is taken.
const std::string_view measure_usage = measure_usage_text;

CLI::App* add_measure_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("measure");
    command->set_help_flag("-h,--help");
    // Stray arguments are collected instead of failing the parse, so that check_measure_options
    // can refuse them with its own message.
    command->allow_extras();
    // Must precede the options below, because CLI11 copies these defaults into an option when it
    // is added. With "--csv a --csv b" the value is b.
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    add_filter_options(*command);
    command->add_option("--csv");
    return command;
}

MeasureOptions check_measure_options(const CLI::App& command)
{
    reject_unknown_options(command);
    if (!command.remaining().empty())
        throw UsageError{"measure takes no file arguments; unexpected '" + command.remaining().front() + "'"};
    MeasureOptions options;
    options.filter = check_filter_options(command);
    const auto csv = last_value(command, "--csv");
    // An empty value counts as missing, so run_measure has a non-empty destination.
    if (!csv || csv->empty())
        throw UsageError{"missing --csv FILE (or --csv - for standard output)"};
    options.csv = *csv;
    return options;
}

void run_measure(const MeasureOptions& options)
{
    const CheckedFilter checked = read_filter(options.filter);
    const MeasuredResponse measured = run_step("Could not measure the response: ", [&] {
        return measure_response(checked.filter, DigitalDesign{options.filter.sample_rate, checked.design_freq_hz});
    });
    const std::vector<CsvColumn> columns = measured_csv_columns(measured);
    // Only the exact text "-" selects standard output; a file of that name can still be given as
    // "./-".
    if (options.csv == "-") {
        write_csv(std::cout, columns);
        std::cout << std::flush;
        return;
    }
    run_step("Could not write CSV: ", [&] { write_csv_file(options.csv, columns); });
}

}  // namespace sorvane::cli
