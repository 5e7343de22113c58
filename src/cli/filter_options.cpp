/*
 * Registers, checks and reads the options that describe an analog filter and its sample rate. The
 * work has two stages: check_filter_options settles presence and the rate but keeps the
 * coefficients as text, and read_filter parses that text afterwards. A missing option is therefore
 * a UsageError, a malformed polynomial a StepFailure.
 */
#include "cli/filter_options.h"

#include "cli/command_line.h"
#include "base/error.h"
#include "base/trim.h"
#include "dsp/coefficient_parser.h"
#include "dsp/filter_application.h"

#include <charconv>

namespace sorvane::cli {

const std::string_view filter_options_usage =
    "  --num TEXT          numerator coefficients, highest power of s first,\n"
    "                      written as in the GUI: \"[1, 0, 1]\", \"1, 0, 1\" or \"5\"\n"
    "  --den TEXT          denominator coefficients, same form\n"
    "  --rate HZ           the sample rate, a whole number of Hz (the analysis\n"
    "                      grids end at half of it)\n"
    "  --design-freq HZ    pre-warp frequency of the digital conversion, between\n"
    "                      0 and half the sample rate, default 1.0\n";

// Sets no policy for repeated options itself; the caller's option_defaults() must already be in
// place, as in add_export_command.
void add_filter_options(CLI::App& command)
{
    for (const char* name : {"--num", "--den", "--rate", "--design-freq"})
        command.add_option(name);
}

FilterOptions check_filter_options(const CLI::App& command)
{
    FilterOptions options;
    const auto num = last_value(command, "--num");
    const auto den = last_value(command, "--den");
    if (!num || !den)
        throw UsageError{"both --num and --den are required"};
    options.num_text = *num;
    options.den_text = *den;
    const auto rate = last_value(command, "--rate");
    if (!rate)
        throw UsageError{"missing --rate HZ (the sample rate)"};
    const std::string_view text = trim(*rate);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end test refuses trailing text: "44100.5" stops at the dot and "48k" at the k. Zero and
    // negative numbers do parse, and fall to the last test.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value <= 0)
        throw UsageError{"--rate needs a whole number of Hz above 0, such as 44100, not '" + *rate + "'"};
    options.sample_rate = value;
    if (const auto freq = last_value(command, "--design-freq"))
        options.design_freq_text = *freq;
    return options;
}

CheckedFilter read_filter(const FilterOptions& options)
{
    return run_step("Invalid filter: ", [&] {
        CheckedFilter checked;
        // Braced initializers are evaluated left to right, so when both texts are bad the
        // numerator's message is the one reported.
        checked.filter = AnalogFilter{parse_coefficients(options.num_text), parse_coefficients(options.den_text)};
        if (denominator_all_zero(checked.filter))
            throw Error("Denominator cannot be all zeros");
        checked.design_freq_hz = parse_design_frequency(options.design_freq_text, options.sample_rate);
        return checked;
    });
}

}  // namespace sorvane::cli
