/*
 * Turns a pass/stop template given on the command line into a filter and prints it as text or
 * JSON. add_design_command declares the options as plain texts, and check_design_options parses
 * them into a DesignRequest, with the read_ helpers refusing malformed numbers. run_design passes
 * that request to design_filter and formats the result. Errors up to the checked request are
 * UsageError; errors from designing or printing are StepFailure.
 */
#include "cli/design_command.h"

#include "base/number_parse.h"
#include "base/text_format.h"
#include "base/trim.h"
#include "cli/command_line.h"
#include "dsp/pole_zero.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <iostream>
#include <string>

namespace sorvane::cli {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view usage_text =
    "Usage: sorvane-cli design --family butter|cheby1|cheby2|ellip|bessel\n"
    "                          --band lowpass|highpass|bandpass|bandstop\n"
    "                          --pass HZ[,HZ] --stop HZ[,HZ] [--ripple DB]\n"
    "                          [--attenuation DB] [--order N] [--bessel-norm NORM]\n"
    "                          [--rate HZ [--digital]] [--format text|json]\n"
    "\n"
    "Designs a classical filter from a pass/stop template and prints H(s)\n"
    "as the --num and --den texts that apply takes, with the design frequency.\n"
    "\n"
    "Options:\n"
    "  --family F          butter (Butterworth), cheby1 (Chebyshev I), cheby2\n"
    "                      (Chebyshev II), ellip (elliptic) or bessel\n"
    "  --band B            lowpass, highpass, bandpass or bandstop\n"
    "  --pass HZ[,HZ]      the pass edge, or the two pass edges of a band, in Hz\n"
    "  --stop HZ[,HZ]      the stop edge, or the two stop edges of a band, in Hz\n"
    "  --ripple DB         the most the pass band may lose, in dB (default 1)\n"
    "  --attenuation DB    the least the stop band must lose, in dB (default 40)\n"
    "  --order N           the prototype order, 1 to 20 (a band-pass or band-stop\n"
    "                      of order N has degree 2N, at most 20); default: the\n"
    "                      minimum that meets the template\n"
    "  --bessel-norm NORM  phase, delay or mag: what the pass edge of a Bessel\n"
    "                      filter of a given order means (default phase)\n"
    "  --rate HZ           the recording's sample rate: the applied digital filter\n"
    "                      is checked against the template too\n"
    "  --digital           the applied digital filter at --rate must meet the\n"
    "                      template (edges pre-warped); without it, H(s)\n"
    "  --format FORMAT     text (default) or json\n"
    "  -h, --help          show this text and exit\n";

// Returns one or two values, never an empty list, because each pass of the loop either adds a
// value or throws. Whether the count suits the band is not tested here.
std::vector<double> read_edges(const std::string& option, const std::string& text)
{
    std::vector<double> edges;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        // For "300,3400" the first comma is at 3, giving "300" and a new start of 4; no further
        // comma is found, so the second piece runs to the end as "3400".
        const std::string piece = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto value = read_number(trim(piece));
        if (!value)
            throw UsageError{option + " needs one or two frequencies in Hz separated by a comma, such as 300,3400, "
                             "not '" + text + "'"};
        edges.push_back(*value);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // Tested after the loop, so a malformed piece is reported before a surplus one.
    if (edges.size() > 2)
        throw UsageError{option + " takes at most two frequencies, not '" + text + "'"};
    return edges;
}

// Tests only that the text is a number; sign and range are left to the check of the whole request.
double read_db(const std::string& option, const std::string& text)
{
    const auto value = read_number(trim(text));
    if (!value)
        throw UsageError{option + " needs a number of dB, not '" + text + "'"};
    return *value;
}

// Accepts only values above 0. The caller's `what` words the message and sets no limit, so an
// order of 21 passes here and reaches check_design_request.
int read_whole(const std::string& option, const std::string& text, const std::string& what)
{
    const std::string_view digits = trim(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The parse must end exactly at the end of the text: "12.5" stops at the point and is refused.
    // A number too large for int is refused through ec.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value <= 0)
        throw UsageError{option + " needs " + what + ", not '" + text + "'"};
    return value;
}

Json margin_json(const TemplateMargin& margin)
{
    Json out;
    // JSON has no infinity or NaN, so a margin that is not finite is written as null.
    out["worst_margin_db"] = std::isfinite(margin.worst_margin_db) ? Json(margin.worst_margin_db) : Json(nullptr);
    out["at_hz"] = margin.at_hz;
    out["band"] = margin.in_pass_band ? "pass" : "stop";
    out["meets"] = margin.meets();
    return out;
}

Json roots_json(const std::vector<Complex>& roots)
{
    // Starts as an array so that a filter without zeros gives [] and not null. Each root becomes a
    // pair, real part first: 3-4i is [3.0, -4.0].
    Json out = Json::array();
    for (const Complex& r : roots)
        out.push_back({r.real(), r.imag()});
    return out;
}

// Keeps a coefficient list with spaces as one shell argument. Nothing inside is escaped, so the
// text must not hold a single quote.
std::string shell_quoted(const std::string& text)
{
    return "'" + text + "'";
}

}  // namespace

const std::string_view design_usage = usage_text;

CLI::App* add_design_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("design");
    command->set_help_flag("-h,--help");
    // Leftover arguments are collected instead of stopping the parser, which lets
    // check_design_options report them as UsageError.
    command->allow_extras();
    // Must come before the options are added, since they copy these defaults on creation; with it,
    // "--order 3 --order 5" gives 5.
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // No variable is bound to these options; their texts stay in the command until last_value
    // fetches them.
    for (const char* name : {"--family", "--band", "--pass", "--stop", "--ripple", "--attenuation", "--order",
                             "--bessel-norm", "--rate", "--format"})
        command->add_option(name);
    command->add_flag("--digital");
    return command;
}

DesignOptions check_design_options(const CLI::App& command)
{
    // Runs before the test for leftovers, so a mistyped option is named as unknown and not as a
    // file argument.
    reject_unknown_options(command);
    if (!command.remaining().empty())
        throw UsageError{"design takes no file arguments; unexpected '" + command.remaining().front() + "'"};
    DesignOptions options;
    DesignRequest& request = options.request;
    const auto family = last_value(command, "--family");
    if (!family)
        throw UsageError{"missing --family butter|cheby1|cheby2|ellip|bessel"};
    const auto family_value = family_from_name(trim(*family));
    if (!family_value)
        throw UsageError{"--family must be butter, cheby1, cheby2, ellip or bessel, not '" + *family + "'"};
    request.family = *family_value;
    const auto band = last_value(command, "--band");
    if (!band)
        throw UsageError{"missing --band lowpass|highpass|bandpass|bandstop"};
    const auto band_value = band_from_name(trim(*band));
    if (!band_value)
        throw UsageError{"--band must be lowpass, highpass, bandpass or bandstop, not '" + *band + "'"};
    request.limits.band = *band_value;
    const auto pass = last_value(command, "--pass");
    if (!pass)
        throw UsageError{"missing --pass HZ[,HZ] (the pass edge or edges)"};
    request.limits.pass_hz = read_edges("--pass", *pass);
    const auto stop = last_value(command, "--stop");
    if (!stop)
        throw UsageError{"missing --stop HZ[,HZ] (the stop edge or edges)"};
    request.limits.stop_hz = read_edges("--stop", *stop);
    // Options from here on may be absent; the request then keeps the default that DesignRequest
    // gives the field.
    if (const auto ripple = last_value(command, "--ripple"))
        request.limits.ripple_db = read_db("--ripple", *ripple);
    if (const auto attenuation = last_value(command, "--attenuation"))
        request.limits.attenuation_db = read_db("--attenuation", *attenuation);
    if (const auto order = last_value(command, "--order"))
        request.order = read_whole("--order", *order, "a whole number from 1 to 20");
    if (const auto norm = last_value(command, "--bessel-norm")) {
        const auto norm_value = bessel_norm_from_name(trim(*norm));
        if (!norm_value)
            throw UsageError{"--bessel-norm must be phase, delay or mag, not '" + *norm + "'"};
        request.bessel_norm = *norm_value;
    }
    if (const auto rate = last_value(command, "--rate"))
        request.sample_rate_hz = read_whole("--rate", *rate, "a whole number of Hz above 0, such as 44100");
    const bool digital = command.count("--digital") > 0;
    // A rate of 0 can only mean that --rate was not given, because read_whole refuses 0.
    if (digital && request.sample_rate_hz == 0)
        throw UsageError{"--digital needs --rate HZ (the rate the filter is applied at)"};
    request.target = digital ? DesignTarget::applied_digital : DesignTarget::analog;
    if (const auto format = last_value(command, "--format")) {
        // Compared exactly, without the trim that the family and band names get.
        if (*format == "text")
            options.format = DesignFormat::text;
        else if (*format == "json")
            options.format = DesignFormat::json;
        else
            throw UsageError{"--format must be text or json, not '" + *format + "'"};
    }
    // Comes last because it judges the request as a whole, with its target and rate filled in. Its
    // Error is rethrown as UsageError, so a senseless template counts as a wrong command line and
    // not as a failed step.
    try {
        check_design_request(request);
    } catch (const Error& e) {
        throw UsageError{e.what()};
    }
    return options;
}

void run_design(const DesignOptions& options)
{
    const DesignRequest& request = options.request;
    DesignResult result;
    try {
        result = design_filter(request);
    } catch (const Error& e) {
        throw StepFailure{std::string("Could not design the filter: ") + e.what()};
    }
    const bool digital_target = request.target == DesignTarget::applied_digital;
    // Refers into `result`, which must stay alive while it is used. With the digital target,
    // design_filter must have filled result.digital, as it is dereferenced without a test.
    const TemplateMargin& target_margin = digital_target ? *result.digital : result.analog;
    if (options.format == DesignFormat::json) {
        // The ordered JSON type writes keys in the order they are assigned, so moving a line here
        // changes the output.
        Json out;
        out["family"] = family_title(request.family);
        out["band"] = band_title(request.limits.band);
        out["order"] = result.order;
        out["degree"] = result.degree;
        out["minimum_order"] = result.minimum_order;
        out["target"] = digital_target ? "applied digital filter" : "H(s)";
        out["num"] = result.filter.num;
        out["den"] = result.filter.den;
        out["num_text"] = result.numerator_text;
        out["den_text"] = result.denominator_text;
        out["design_freq_hz"] = result.design_freq_hz;
        out["design_freq_reason"] = result.design_freq_reason;
        out["meets_template"] = result.meets_template;
        // The margin of the chosen target is repeated at the top level, so a reader need not pick
        // between the analog and digital entries below.
        out["worst_margin_db"] =
            std::isfinite(target_margin.worst_margin_db) ? Json(target_margin.worst_margin_db) : Json(nullptr);
        out["worst_margin_hz"] = target_margin.at_hz;
        out["analog_margin"] = margin_json(result.analog);
        // The key is written even without a digital margin, as null, which keeps the set of keys
        // the same for each design.
        out["digital_margin"] = result.digital ? margin_json(*result.digital) : Json(nullptr);
        out["zeros"] = roots_json(result.zpk.zeros);
        out["poles"] = roots_json(result.zpk.poles);
        out["gain"] = result.zpk.gain;
        out["notes"] = result.notes;
        std::cout << out.dump(2) << '\n' << std::flush;
    } else {
        std::string text = design_title(request, result) + "\n";
        text += "Design frequency: " + fixed(result.design_freq_hz, 1) + " Hz (" + result.design_freq_reason + ")\n";
        text += std::string("Meets the template (") + (digital_target ? "the applied digital filter" : "H(s)")
                + "): " + (result.meets_template ? "yes" : "no") + "\n";
        text += "Worst margin of H(s): " + describe_margin(result.analog) + "\n";
        // Depends on the margin being there and not on the target, so a design aimed at H(s) can
        // show both margins.
        if (result.digital)
            text += "Worst margin of the applied filter at " + std::to_string(request.sample_rate_hz)
                    + " Hz: " + describe_margin(*result.digital) + "\n";
        for (const std::string& note : result.notes)
            text += note + "\n";
        // Forms arguments to paste after apply. The frequency is written with shortest_number
        // here, apart from the one-decimal form in the readable line above.
        text += "\nFor apply:\n  --num " + shell_quoted(result.numerator_text) + " --den "
                + shell_quoted(result.denominator_text) + " --design-freq "
                + shortest_number(result.design_freq_hz) + "\n";
        std::cout << text << std::flush;
    }
    // Both branches flush first, so a failed write already shows in the stream's state here;
    // without the flush it could surface only after this test.
    if (!std::cout)
        throw StepFailure{"Could not write the design: standard output is closed or full"};
}

}  // namespace sorvane::cli
