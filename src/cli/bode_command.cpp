/*
 * Writes the frequency response of a filter H(s), analog and digital, as a CSV table to a file or
 * standard output. The filter options are shared with other commands and are added, checked and
 * read by common helpers; only --points and --csv are handled here. Checking the command line
 * produces a BodeOptions, and running it reads the filter, computes the whole table and then
 * writes it.
 */
#include "cli/bode_command.h"

#include "cli/command_line.h"
#include "cli/filter_options.h"
#include "base/error.h"
#include "base/trim.h"
#include "dsp/bode_data.h"
#include "dsp/figure_csv.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <vector>

namespace sorvane::cli {

namespace {

std::string make_bode_usage()
{
    return std::string(
               "Usage: sorvane-cli bode --num TEXT --den TEXT --rate HZ [--design-freq HZ]\n"
               "                        [--points N] --csv FILE|-\n"
               "\n"
               "Writes the numbers of the Bode plot as CSV: for each frequency, the\n"
               "magnitude and phase of the analog H(s) and of the digital filter that\n"
               "applying H(s) to a recording at HZ gives (the bilinear transform,\n"
               "pre-warped at the design frequency).\n"
               "\n"
               "Options:\n") +
           std::string(filter_options_usage) +
           "  --points N          number of frequencies, spaced evenly on a log scale\n"
           "                      from 0.01 Hz to half the rate (default 1000, as the plot)\n"
           "  --csv FILE          the CSV file to write (replaced if it exists), or - for\n"
           "                      standard output. Columns: frequency_hz,\n"
           "                      analog_magnitude_db, analog_phase_deg,\n"
           "                      digital_magnitude_db, digital_phase_deg (dB and degrees;\n"
           "                      phases between -180 and 180, an empty cell where H has\n"
           "                      a pole on the grid)\n"
           "  -h, --help          show this text and exit\n";
}

// Holds the text that bode_usage views, so it must stay above that definition: objects in one file
// are initialised from top to bottom.
const std::string bode_usage_text = make_bode_usage();

}  // namespace

const std::string_view bode_usage = bode_usage_text;

CLI::App* add_bode_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("bode");
    command->set_help_flag("-h,--help");
    command->allow_extras();
    // An option given twice takes its last value. Set before the options are added, since it
    // applies only to those that follow.
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    add_filter_options(*command);
    for (const char* name : {"--points", "--csv"})
        command->add_option(name);
    return command;
}

BodeOptions check_bode_options(const CLI::App& command)
{
    reject_unknown_options(command);
    // Extras are let through by the parser so that this message can name the first unexpected
    // word.
    if (!command.remaining().empty())
        throw UsageError{"bode takes no file arguments; unexpected '" + command.remaining().front() + "'"};
    BodeOptions options;
    options.filter = check_filter_options(command);
    const auto csv = last_value(command, "--csv");
    if (!csv || csv->empty())
        throw UsageError{"missing --csv FILE (or --csv - for standard output)"};
    options.csv = *csv;
    if (const auto points = last_value(command, "--points")) {
        const std::string_view digits = trim(*points);
        std::size_t value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // Refuses text that is not wholly a number, such as "1e3", where parsing stops at the "e",
        // as well as values that overflow or fall outside the bounds. The message spells the
        // bounds out, so it has to change along with bode_min_points and bode_max_points.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
            value < bode_min_points || value > bode_max_points)
            throw UsageError{"--points needs a whole number from 2 to 1000000, not '" + *points + "'"};
        options.points = value;
    }
    return options;
}

void run_bode(const BodeOptions& options)
{
    // Every text is checked before anything is computed or written.
    const CheckedFilter checked = read_filter(options.filter);
    const int rate = options.filter.sample_rate;
    // The full table is computed before any output begins, so a filter that fails here leaves
    // neither half a table on standard output nor a changed file.
    const BodeData data = run_step("H(s) has no digital filter at this rate: ", [&] {
        return bode_data(checked.filter, rate, DigitalDesign{rate, checked.design_freq_hz}, options.points);
    });

    // A lone "-" means standard output, so the table can be piped into another program; nothing
    // else is printed with it here.
    if (options.csv == "-") {
        std::cout << bode_csv_text(data) << std::flush;
        return;
    }
    run_step("Could not write CSV: ", [&] { write_bode_csv(options.csv, data); });
}

}  // namespace sorvane::cli
