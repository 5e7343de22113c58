/*
 * Implements the generate subcommand, which synthesizes a test signal and saves it as a WAV file.
 * The command line is gathered into a TestSignalRequest that starts from its own defaults and is
 * overwritten only where an option was given. Syntax is checked here option by option, while the
 * ranges are left to check_test_signal, which sees the finished request. run_generate expects
 * options that have been through check_generate_options.
 */
#include "cli/generate_command.h"

#include "base/error.h"
#include "base/number_parse.h"
#include "base/trim.h"
#include "cli/command_line.h"
#include "media/wav_writer.h"

#include <charconv>
#include <cmath>
#include <string>

namespace sorvane::cli {

const std::string_view generate_usage =
    "Usage: sorvane-cli generate sine|square|sawtooth|impulse|step|sweep|white|pink|brown|tones\n"
    "                            [--frequency HZ[,HZ...]] [--to HZ] [--log]\n"
    "                            [--amplitude A] [--duration S] [--rate HZ] [--seed N]\n"
    "                            -o FILE.wav\n"
    "\n"
    "Writes a test signal for probing a filter as a 16-bit mono WAV file:\n"
    "a sine; a square wave or sawtooth built only from the harmonics below half\n"
    "the rate (nothing folds back); an impulse or a step at the first sample; a\n"
    "sweep; white, pink (-3 dB per octave) or brown (-6 dB per octave) Gaussian\n"
    "noise; or the sum of several tones.\n"
    "\n"
    "Options:\n"
    "  --frequency HZ      the frequency of sine, square and sawtooth (default\n"
    "                      440), the start of a sweep (default 20), or the list\n"
    "                      of tones, \"440,660,880\"; between 0 and half the rate\n"
    "  --to HZ             the end of a sweep (default 20000, or 0.45 of the\n"
    "                      rate when that is lower)\n"
    "  --log               sweep exponentially (each octave takes the same time)\n"
    "                      instead of linearly in Hz\n"
    "  --amplitude A       the peak, above 0 and at most 1 (default 0.5)\n"
    "  --duration S        seconds, above 0 and at most 3600 (default 5)\n"
    "  --rate HZ           the sample rate, 1000 to 384000 (default 44100)\n"
    "  --seed N            the seed of the noise (default 1): the same seed gives\n"
    "                      the same noise\n"
    "  -o, --output FILE   the WAV file to write (replaced if it exists)\n"
    "  -h, --help          show this text and exit\n";

namespace {

// Returns `fallback` only when the option is absent; text that is present but unreadable is an
// error, not a reason to use the default. Infinity and NaN are refused here too, so later range
// checks see finite numbers.
double number_option(const CLI::App& command, const std::string& name, double fallback)
{
    const auto text = last_value(command, name);
    if (!text)
        return fallback;
    const auto value = read_number(trim(*text));
    if (!value || !std::isfinite(*value))
        throw UsageError{name + " needs a number, not '" + *text + "'"};
    return *value;
}

}  // namespace

CLI::App* add_generate_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("generate");
    command->set_help_flag("-h,--help");
    command->allow_extras();
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Collects every positional argument, overriding the TakeLast default set above. With
    // TakeLast, "sine square" would quietly become square; this way check_generate_options sees
    // two results and can refuse them.
    command->add_option("KIND")->expected(-1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (const char* name : {"--frequency", "--to", "--amplitude", "--duration", "--rate", "--seed", "-o,--output"})
        command->add_option(name);
    command->add_flag("--log");
    return command;
}

GenerateOptions check_generate_options(const CLI::App& command)
{
    reject_unknown_options(command);
    const std::vector<std::string>& kinds = command.get_option("KIND")->results();
    if (kinds.size() != 1)
        throw UsageError{kinds.empty() ? "missing the kind of signal: one of " + test_signal_names()
                                       : "more than one kind of signal given"};
    const auto kind = test_signal_from_name(kinds.front());
    if (!kind)
        throw UsageError{"unknown kind of signal '" + kinds.front() + "'; use one of " + test_signal_names()};

    GenerateOptions options;
    TestSignalRequest& request = options.request;
    request.kind = *kind;
    // The `else if` below pairs with this `if`, the try block being its whole body. A sweep
    // without --frequency therefore starts at 20 Hz, and the other kinds keep the frequencies a
    // new TestSignalRequest holds.
    if (const auto text = last_value(command, "--frequency"))
        try {
            request.frequencies_hz = parse_frequency_list(*text);
        } catch (const Error& e) {
            throw UsageError{std::string("--frequency: ") + e.what()};
        }
    else if (*kind == TestSignalKind::sweep)
        request.frequencies_hz = {20.0};
    // to_hz is set only when --to was given, because the check further down reads its presence as
    // "--to was used". The 0.0 is never returned, since the option is known to be there.
    if (last_value(command, "--to"))
        request.to_hz = number_option(command, "--to", 0.0);
    request.log_sweep = command.get_option("--log")->count() > 0;
    // The request's current value is passed as the fallback, so the default lives in
    // TestSignalRequest alone.
    request.amplitude = number_option(command, "--amplitude", request.amplitude);
    request.duration_s = number_option(command, "--duration", request.duration_s);
    if (const auto text = last_value(command, "--rate")) {
        const std::string_view digits = trim(*text);
        int rate = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rate);
        // Tests only that the text is one whole number that fits an int. "-5" and "0" get through
        // and are left to check_test_signal; "44.1k" stops at the dot and is refused.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
            throw UsageError{"--rate needs a whole number of Hz, such as 44100, not '" + *text + "'"};
        request.sample_rate = rate;
    }
    if (const auto text = last_value(command, "--seed")) {
        const std::string_view digits = trim(*text);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), request.seed);
        // A number too large for the seed gives an ec of result_out_of_range instead of wrapping
        // round, so two different texts cannot silently become the same noise that way.
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
            throw UsageError{"--seed needs a whole number from 0 to 18446744073709551615, not '" + *text + "'"};
    }
    // These two look at what the user typed rather than at ranges, and run before
    // check_test_signal so that a misplaced option is named by its own name.
    if (request.log_sweep && *kind != TestSignalKind::sweep)
        throw UsageError{"--log belongs to a sweep"};
    if (request.to_hz && *kind != TestSignalKind::sweep)
        throw UsageError{"--to belongs to a sweep"};
    // main catches UsageError and StepFailure but not Error, so the message is carried over into a
    // UsageError; the user then gets it with the command's help and exit status 2.
    try {
        check_test_signal(request);
    } catch (const Error& e) {
        throw UsageError{e.what()};
    }
    const auto output = last_value(command, "--output");
    if (!output || output->empty())
        throw UsageError{"missing -o FILE.wav"};
    options.output = *output;
    return options;
}

// The complete signal is held in memory before the file is touched. Only the writing is wrapped in
// run_step, as the request was already validated by check_generate_options.
void run_generate(const GenerateOptions& options)
{
    const Samples samples = generate_test_signal(options.request);
    run_step("Could not save audio: ", [&] { write_wav16(options.output, options.request.sample_rate, samples); });
}

}  // namespace sorvane::cli
