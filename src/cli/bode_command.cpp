#include "cli/bode_command.h"

#include "cli/command_line.h"
#include "core/error.h"
#include "core/trim.h"
#include "filter/coefficient_parser.h"
#include "filter/filter_application.h"
#include "plots/bode_data.h"
#include "plots/figure_csv.h"

#include <charconv>
#include <iostream>
#include <optional>
#include <vector>

namespace sorvane::cli {

const std::string_view bode_usage =
    "Usage: sorvane-cli bode --num TEXT --den TEXT --rate HZ [--design-freq HZ]\n"
    "                        [--points N] --csv FILE|-\n"
    "\n"
    "Writes the numbers of the Bode plot as CSV: for each frequency, the\n"
    "magnitude and phase of the analog H(s) and of the digital filter that\n"
    "applying H(s) to a recording at HZ gives (the bilinear transform,\n"
    "pre-warped at the design frequency).\n"
    "\n"
    "Options:\n"
    "  --num TEXT          numerator coefficients, highest power of s first,\n"
    "                      written as in the GUI: \"[1, 0, 1]\", \"1, 0, 1\" or \"5\"\n"
    "  --den TEXT          denominator coefficients, same form\n"
    "  --rate HZ           sample rate of the digital filter, a whole number of Hz\n"
    "  --design-freq HZ    pre-warp frequency, where the digital response matches\n"
    "                      H exactly; between 0 and half the rate, default 1.0\n"
    "  --points N          number of frequencies, spaced evenly on a log scale\n"
    "                      from 0.01 Hz to half the rate (default 1000, as the plot)\n"
    "  --csv FILE          the CSV file to write (replaced if it exists), or - for\n"
    "                      standard output. Columns: frequency_hz,\n"
    "                      analog_magnitude_db, analog_phase_deg,\n"
    "                      digital_magnitude_db, digital_phase_deg (dB and degrees;\n"
    "                      phases between -180 and 180, an empty cell where H has\n"
    "                      a pole on the grid)\n"
    "  -h, --help          show this text and exit\n";

namespace {

std::optional<std::string> last_value(const CLI::App& command, const std::string& name)
{
    const CLI::Option* option = command.get_option(name);
    if (option->count() == 0 || option->results().empty())
        return std::nullopt;
    return option->results().back();
}

// A whole number in [lo, hi], or UsageError naming the option.
long long whole_number(const std::string& option, const std::string& text, long long lo, long long hi,
                       const std::string& what)
{
    const std::string_view digits = trim(text);
    long long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value < lo || value > hi)
        throw UsageError{option + " needs " + what + ", not '" + text + "'"};
    return value;
}

}  // namespace

CLI::App* add_bode_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("bode");
    command->set_help_flag("-h,--help");
    command->allow_extras();
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    for (const char* name : {"--num", "--den", "--rate", "--design-freq", "--points", "--csv"})
        command->add_option(name);
    return command;
}

BodeOptions check_bode_options(const CLI::App& command)
{
    for (const std::string& extra : command.remaining()) {
        throw UsageError{extra.size() > 1 && extra.starts_with('-') ? "unknown option '" + extra + "'"
                                                                     : "unexpected argument '" + extra + "'"};
    }
    BodeOptions options;
    const auto num = last_value(command, "--num");
    const auto den = last_value(command, "--den");
    if (!num || !den)
        throw UsageError{"both --num and --den are required"};
    const auto rate = last_value(command, "--rate");
    if (!rate)
        throw UsageError{"missing --rate HZ"};
    const auto csv = last_value(command, "--csv");
    if (!csv || csv->empty())
        throw UsageError{"missing --csv FILE (or --csv - for standard output)"};
    options.num_text = *num;
    options.den_text = *den;
    options.rate_text = *rate;
    options.csv = *csv;
    if (const auto freq = last_value(command, "--design-freq"))
        options.design_freq_text = *freq;
    if (const auto points = last_value(command, "--points"))
        options.points_text = *points;
    return options;
}

void run_bode(const BodeOptions& options)
{
    // Every text is checked before anything is computed or written.
    AnalogFilter filter;
    try {
        filter = AnalogFilter{parse_coefficients(options.num_text), parse_coefficients(options.den_text)};
    } catch (const Error& e) {
        throw UsageError{std::string("--num/--den: ") + e.what()};
    }
    if (denominator_all_zero(filter))
        throw UsageError{"--den: Denominator cannot be all zeros"};
    const int rate = static_cast<int>(
        whole_number("--rate", options.rate_text, 2, 10'000'000, "a whole number of Hz from 2 to 10000000"));
    const auto points = static_cast<std::size_t>(
        whole_number("--points", options.points_text, static_cast<long long>(bode_min_points),
                     static_cast<long long>(bode_max_points), "a whole number from 2 to 1000000"));
    double design_freq_hz = 0.0;
    try {
        design_freq_hz = parse_design_frequency(options.design_freq_text, rate);
    } catch (const Error& e) {
        throw UsageError{std::string("--design-freq: ") + e.what()};
    }

    BodeData data;
    try {
        data = bode_data(filter, rate, DigitalDesign{rate, design_freq_hz}, points);
    } catch (const Error& e) {
        throw UsageError{std::string("H(s) has no digital filter at this rate: ") + e.what()};
    }

    if (options.csv == "-") {
        std::cout << bode_csv_text(data) << std::flush;
        return;
    }
    run_step("Could not write CSV: ", [&] { write_bode_csv(options.csv, data); });
}

}  // namespace sorvane::cli
