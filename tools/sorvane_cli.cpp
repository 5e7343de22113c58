// sorvane-cli: the command-line front end over the same core as the GUI.
//
//   sorvane-cli apply INPUT --num TEXT --den TEXT -o OUTPUT.wav [--design-freq HZ]
//               [--snr DB | --noise-level DB] [--seed N]
//               [--report FILE|- (--access-code CODE | $SORVANE_ACCESS_CODE)] [--plots DIR]
//   sorvane-cli set-access-code   (reads the six digits from standard input)
//
// Exit status: 0 on success; 1 when a step fails, with the program's own
// message on standard error; 2 for bad arguments, with the usage text.
// Adding an option: a field in CliOptions, a branch in parse_arguments, a
// line in the usage text and a step in run_apply.
#include "analysis/report.h"
#include "cli_plots.h"
#include "app/access_code.h"
#include "audio/audio_loader.h"
#include "audio/noise.h"
#include "audio/wav_writer.h"
#include "core/error.h"
#include "core/number_parse.h"
#include "filter/coefficient_parser.h"
#include "filter/filter_application.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace sorvane;

// Goes to standard output for --help and to standard error after a parsing error. The defaults
// quoted here are typed by hand, so a change to one in CliOptions, such as the 1.0 of the design
// frequency, must be repeated here.
constexpr std::string_view usage_text =
    "Usage: sorvane-cli apply INPUT --num TEXT --den TEXT -o OUTPUT.wav [options]\n"
    "\n"
    "Loads the audio file INPUT (mixed to mono, peak 0.95), applies the analog\n"
    "filter H(s) = num(s)/den(s) through the bilinear transform, scales the\n"
    "result to a peak of 0.95 and writes it as a 16-bit mono WAV file.\n"
    "\n"
    "Options:\n"
    "  --num TEXT          numerator coefficients, highest power of s first,\n"
    "                      written as in the GUI: \"[1, 0, 1]\", \"1, 0, 1\" or \"5\"\n"
    "  --den TEXT          denominator coefficients, same form\n"
    "  -o, --output FILE   the WAV file to write (replaced if it exists)\n"
    "  --design-freq HZ    pre-warp frequency of the digital conversion, where the\n"
    "                      digital response matches H exactly; between 0 and half\n"
    "                      the sample rate, default 1.0\n"
    "  --snr DB            add Gaussian white noise before filtering, at this\n"
    "                      signal-to-noise ratio in dB (as \"SNR-based\" in the GUI)\n"
    "  --noise-level DB    add Gaussian white noise before filtering, at this\n"
    "                      level in dB of full scale (as \"Constant amplitude\")\n"
    "  --seed N            seed of the noise (0 to 2^64-1), for repeatable runs;\n"
    "                      without it every run draws different noise\n"
    "  --report FILE       also write the analysis report on H (as the locked\n"
    "                      analysis tab shows it) to FILE, or to standard output\n"
    "                      when FILE is -; needs the access code\n"
    "  --access-code CODE  the six-digit access code (default: the environment\n"
    "                      variable SORVANE_ACCESS_CODE); without the right code\n"
    "                      nothing is written\n"
    "  --plots DIR         also write frequency_spectrum.png, bode_plot.png and\n"
    "                      time_domain.png (300 dpi) into DIR, the figures of\n"
    "                      the GUI's three plot tabs after the filter\n"
    "  -h, --help          show this text and exit\n"
    "\n"
    "Usage: sorvane-cli set-access-code\n"
    "\n"
    "Reads a six-digit access code from standard input (one line) and stores\n"
    "its salted hash in the user's settings file, where the analysis tab and\n"
    "--report check it. An instructor may instead ship the same setting in a\n"
    "system-wide file, /etc/xdg/Sorvane/Sorvane.conf.\n"
    "\n"
    "Exit status: 0 on success, 1 when loading, filtering or writing fails\n"
    "(the reason goes to standard error), 2 for bad arguments.\n";

// Everything the command line says, as read; checked by the steps that use it.
struct CliOptions {
    bool help = false;
    bool set_access_code = false;   // the set-access-code command instead of apply
    std::filesystem::path input;
    std::string num_text;
    std::string den_text;
    std::filesystem::path output;
    // Kept as text because its check needs the sample rate, which is known only once the input is
    // loaded.
    std::string design_freq_text = "1.0";
    std::optional<NoiseMode> noise_mode;   // absent: no noise added
    // Has a meaning only when noise_mode is set, which also decides whether the number is a ratio
    // or a level.
    std::string noise_db_text;
    // Absent is different from 0, which is a valid seed.
    std::optional<std::uint64_t> seed;
    std::optional<std::string> report;        // a path, or "-" for standard output
    std::optional<std::string> access_code;
    std::optional<std::filesystem::path> plots;
};

// A command line that does not fit the usage.
struct UsageError {
    std::string message;
};

// Turns the words after the program name into options, or throws UsageError. The first word
// chooses the command; for apply, a single loop then takes options and INPUT in any order, and
// required items are checked after it. Numbers other than the seed stay text, so a bad one fails
// later in its own step, with exit status 1 instead of 2.
CliOptions parse_arguments(const std::vector<std::string_view>& args)
{
    CliOptions options;
    if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
        options.help = true;
        return options;
    }
    if (args.empty())
        throw UsageError{"missing command"};
    if (args[0] == "set-access-code") {
        if (args.size() > 1)
            throw UsageError{"set-access-code takes no arguments; it reads the code from standard input"};
        options.set_access_code = true;
        return options;
    }
    if (args[0] != "apply")
        throw UsageError{"unknown command '" + std::string(args[0]) + "'"};

    // Optional, so that an option never given can be told from one given with an empty value.
    std::optional<std::string> num, den, output;
    std::vector<std::string_view> positional;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = arg;
        std::optional<std::string_view> inline_value;
        // Splits at the first equals sign only: --num=[1, 2] gives the name --num and the value
        // [1, 2]. Short options are not split, so -o=x.wav ends up as an unknown option.
        if (arg.starts_with("--")) {
            if (const auto eq = arg.find('='); eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
            }
        }
        // Gives the inline value or else consumes the next word by advancing the loop's `i`, so a
        // branch must call it just once. The next word is taken whatever it looks like, which lets
        // --snr -3 pass a negative number.
        const auto value = [&]() -> std::string {
            if (inline_value)
                return std::string(*inline_value);
            if (i + 1 >= args.size())
                throw UsageError{"option " + std::string(name) + " needs a value"};
            return std::string(args[++i]);
        };
        // Returns before the checks for required items, so help works on an incomplete command
        // line; an error in an earlier word is still thrown first.
        if (name == "-h" || name == "--help") {
            options.help = true;
            return options;
        }
        if (name == "--num") {
            num = value();
        } else if (name == "--den") {
            den = value();
        } else if (name == "-o" || name == "--output") {
            output = value();
        } else if (name == "--design-freq") {
            options.design_freq_text = value();
        } else if (name == "--snr" || name == "--noise-level") {
            const NoiseMode mode = name == "--snr" ? NoiseMode::snr : NoiseMode::amplitude;
            // Repeating the same option is allowed and the last value wins: --snr 10 --snr 20
            // leaves 20.
            if (options.noise_mode && *options.noise_mode != mode)
                throw UsageError{"--snr and --noise-level exclude each other"};
            options.noise_mode = mode;
            options.noise_db_text = value();
        } else if (name == "--seed") {
            const std::string text = value();
            std::uint64_t seed = 0;
            // from_chars accepts no leading space or sign for an unsigned type and reports
            // overflow through `ec`. It stops quietly at the first other character, so 12x would
            // read as 12 without the test that `end` reached the end of the text.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size())
                throw UsageError{"--seed needs a whole number from 0 to 18446744073709551615"};
            options.seed = seed;
        } else if (name == "--report") {
            options.report = value();
            if (options.report->empty())
                throw UsageError{"--report needs a file name, or - for standard output"};
        } else if (name == "--access-code") {
            options.access_code = value();
        } else if (name == "--plots") {
            options.plots = std::filesystem::path(std::string(value()));
            if (options.plots->empty())
                throw UsageError{"--plots needs a folder"};
        } else if (arg.size() > 1 && arg.starts_with("-")) {
            throw UsageError{"unknown option '" + std::string(arg) + "'"};
        } else {
            // A lone "-" also lands here, since the branch above needs more than one character.
            positional.push_back(arg);
        }
    }
    if (positional.size() != 1)
        throw UsageError{positional.empty() ? "missing INPUT" : "more than one INPUT given"};
    // Only presence is checked; the coefficient texts are parsed in run_apply, within the filter
    // step.
    if (!num || !den)
        throw UsageError{"both --num and --den are required"};
    if (!output || output->empty())
        throw UsageError{"missing -o OUTPUT.wav"};
    options.input = std::filesystem::path(std::string(positional[0]));
    options.num_text = *num;
    options.den_text = *den;
    options.output = *output;
    return options;
}

// A failed step: the message as the GUI's dialog would open with it.
struct StepFailure {
    std::string message;
};

// Runs `step` and hands back its result by value, or nothing for a void step. A std::exception
// becomes a StepFailure whose text is the prefix followed by the exception's own message, so each
// prefix ends with a colon and a space.
template <typename Step>
auto run_step(std::string_view prefix, Step&& step)
{
    try {
        return step();
    } catch (const std::exception& e) {
        throw StepFailure{std::string(prefix) + e.what()};
    }
}

// The report needs the configured access code; checked before anything is
// read or written.
void check_report_access(const CliOptions& options)
{
    // The option wins over the environment variable, which is read only when --access-code is
    // absent.
    std::optional<std::string> code = options.access_code;
    if (!code) {
        // getenv gives null for an unset variable, and a std::string must not be assigned from
        // null.
        if (const char* env = std::getenv("SORVANE_ACCESS_CODE"))
            code = env;
    }
    if (!code)
        throw StepFailure{"The report needs the access code: give --access-code CODE or set "
                          "SORVANE_ACCESS_CODE. Nothing was written."};
    // Tested apart from a wrong code, so that the user learns that no code has been configured
    // yet.
    const QString stored = configured_access_code_hash();
    if (stored.isEmpty())
        throw StepFailure{"No access code is configured, so no report can be written; an "
                          "instructor sets one with 'sorvane-cli set-access-code'. Nothing was written."};
    if (!verify_access_code(QString::fromStdString(*code), stored))
        throw StepFailure{"Incorrect access code. Nothing was written."};
}

void write_report(const std::string& destination, const std::string& text)
{
    if (destination == "-") {
        std::cout << text << std::flush;
        return;
    }
    // Binary mode keeps the line endings of the text as they are; an existing file is replaced.
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffer, so a write that fails only then, as on a full
    // disk, is still reported.
    out.close();
    if (!out)
        throw Error("cannot write '" + destination + "'");
}

// Carries out the apply command in a fixed order: access check, load, optional noise, filter, WAV
// file, plots, report. Each step needs results of earlier ones, and the first failure ends the
// run. Files written before a failure stay, so a failed report still leaves the WAV file and any
// plots.
void run_apply(const CliOptions& options)
{
    // Comes first because its messages promise that nothing was written.
    if (options.report)
        check_report_access(options);

    const LoadedAudio audio =
        run_step("Could not load audio file: ", [&] { return load_audio(options.input); });
    // The signal that the filter, plots and report work on: the loaded samples, or their noisy
    // version once the noise step has replaced them.
    SampleBuffer working_signal = audio.samples;
    std::string noise_info;
    // The FFT plan for the spectra is made alongside the filtering.
    SpectrumCalculator spectra;
    if (options.plots)
        spectra.prepare(working_signal->size());

    if (options.noise_mode) {
        working_signal = run_step("Could not add noise: ", [&] {
            // Parsing inside the step gives a malformed dB text the noise prefix and exit status
            // 1.
            const NoiseSettings settings{*options.noise_mode, parse_float(options.noise_db_text)};
            // With a seed the generator starts from the same state in each run; without one it
            // comes from make_random_generator.
            std::mt19937_64 rng = options.seed ? std::mt19937_64(*options.seed) : make_random_generator();
            NoiseResult noisy = add_noise(*audio.samples, settings, rng);
            // Carried out of the lambda by reference, since `noisy` ends with it and the plots
            // need the text.
            noise_info = noisy.info;
            return make_buffer(std::move(noisy.samples));
        });
    }

    // Declared outside the step, which fills it in, because the plots and the report use the same
    // parsed filter.
    AnalogFilter filter;
    const SampleBuffer filtered = run_step("Filter application failed: ", [&] {
        filter = AnalogFilter{parse_coefficients(options.num_text), parse_coefficients(options.den_text)};
        // Rejected before filtering, since H(s) would divide by zero at every s.
        if (denominator_all_zero(filter))
            throw Error("Denominator cannot be all zeros");
        // The range depends on the recording: by the usage text, a file at 8000 Hz allows values
        // below 4000.
        const double design_freq_hz = parse_design_frequency(options.design_freq_text, audio.sample_rate);
        return apply_filter(filter, *working_signal, audio.sample_rate, design_freq_hz);
    });

    run_step("Could not save audio: ", [&] { write_wav16(options.output, audio.sample_rate, *filtered); });

    if (options.plots) {
        run_step("Could not save plots: ", [&] {
            return write_plot_files(*options.plots, {working_signal, filtered, filter, audio.sample_rate,
                                                     options.noise_mode.has_value(), noise_info},
                                    spectra);
        });
    }

    if (options.report) {
        const ReportInput input{filter, audio.sample_rate, working_signal, filtered,
                                options.noise_mode.has_value()};
        // The report is built inside the step too, so a failure in the analysis gets the same
        // prefix as one in writing.
        run_step("Could not write report: ", [&] { write_report(*options.report, build_report(input)); });
    }
}

// Reads one line of exactly six digits from standard input and stores its hash.
void run_set_access_code()
{
    // Reads up to the end of the input, not just one line, so a second line stays in the text and
    // makes the check below fail. One line ending is removed first: 123456 followed by LF or CRLF
    // becomes 123456.
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with("\n"))
        text.resize(text.size() - 1);
    const QString code = QString::fromStdString(text);
    // Checked before storing, so a malformed code leaves the stored setting as it was.
    if (!is_valid_access_code(code))
        throw UsageError{"the access code must be exactly six digits (0-9) on standard input, "
                         "for example: echo 123456 | sorvane-cli set-access-code"};
    run_step("Could not set the access code: ", [&] { store_access_code(code); });
}

}  // namespace

// Maps the outcome to the exit status: parsing has its own try block, because only errors found
// there are followed by the full usage text.
int main(int argc, char** argv)
{
    // These views point into argv, which lasts as long as main; parse_arguments copies what it
    // keeps.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    CliOptions options;
    try {
        options = parse_arguments(args);
    } catch (const UsageError& e) {
        std::cerr << "sorvane-cli: " << e.message << "\n\n" << usage_text;
        return 2;
    }
    if (options.help) {
        std::cout << usage_text;
        return 0;
    }
    try {
        if (options.set_access_code)
            run_set_access_code();
        else
            run_apply(options);
    } catch (const UsageError& e) {
        // Reached when set-access-code reads a malformed code; the message already holds an
        // example, so the usage text is left out.
        std::cerr << "sorvane-cli: " << e.message << '\n';
        return 2;
    } catch (const StepFailure& failure) {
        // Printed without the program's name, as the message already says which step failed.
        std::cerr << failure.message << '\n';
        return 1;
    }
    return 0;
}
