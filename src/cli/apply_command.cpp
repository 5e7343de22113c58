#include "cli/apply_command.h"

#include "analysis/report.h"
#include "analysis/spectrum.h"
#include "app/access_code.h"
#include "audio/wav_writer.h"
#include "cli/cli_plots.h"
#include "cli/command_line.h"
#include "core/error.h"
#include "core/number_parse.h"
#include "core/session.h"
#include "core/trim.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

namespace sorvane::cli {

const std::string_view apply_usage =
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
    "                      the GUI's three plot tabs after the filter (the Bode\n"
    "                      plot with the applied digital filter beside H(s))\n"
    "  -h, --help          show this text and exit\n";

namespace {

// The last value given to `name` (a later one replaces an earlier one), or
// nothing when the option is absent.
std::optional<std::string> last_value(const CLI::App& command, const std::string& name)
{
    const CLI::Option* option = command.get_option(name);
    if (option->count() == 0 || option->results().empty())
        return std::nullopt;
    return option->results().back();
}

// The noise level must at least be a finite number when it reads as a
// number at all ("nan", "inf", "1e400" are refused here); a text that is
// no number fails at the noise step with the reader's message, as in the
// window.
void check_noise_level(const std::string& option, const std::string& text)
{
    const std::optional<double> level = read_number(trim(text));
    if (level && !std::isfinite(*level))
        throw UsageError{option + " needs a finite number of dB, not '" + text + "'"};
}

// The report needs the configured access code; checked before anything is
// read or written.
void check_report_access(const ApplyOptions& options)
{
    std::optional<std::string> code = options.access_code;
    if (!code) {
        if (const char* env = std::getenv("SORVANE_ACCESS_CODE"))
            code = env;
    }
    if (!code)
        throw StepFailure{"The report needs the access code: give --access-code CODE or set "
                          "SORVANE_ACCESS_CODE. Nothing was written."};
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
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        throw Error("cannot write '" + destination + "'");
}

}  // namespace

CLI::App* add_apply_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("apply");
    command->set_help_flag("-h,--help");
    // Unknown options are collected and named by check_apply_options.
    command->allow_extras();
    // As in the window, a value typed again replaces the earlier one.
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    command->add_option("INPUT")->expected(-1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (const char* name : {"--num", "--den", "-o,--output", "--design-freq", "--snr", "--noise-level", "--seed",
                             "--report", "--access-code", "--plots"})
        command->add_option(name);
    return command;
}

ApplyOptions check_apply_options(const CLI::App& command)
{
    for (const std::string& extra : command.remaining()) {
        if (extra.size() > 1 && extra.starts_with('-'))
            throw UsageError{"unknown option '" + extra + "'"};
    }

    ApplyOptions options;
    const auto snr = last_value(command, "--snr");
    const auto level = last_value(command, "--noise-level");
    if (snr && level)
        throw UsageError{"--snr and --noise-level exclude each other"};
    if (snr) {
        check_noise_level("--snr", *snr);
        options.noise_mode = NoiseMode::snr;
        options.noise_db_text = *snr;
    } else if (level) {
        check_noise_level("--noise-level", *level);
        options.noise_mode = NoiseMode::amplitude;
        options.noise_db_text = *level;
    }
    if (const auto text = last_value(command, "--seed")) {
        std::uint64_t seed = 0;
        const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), seed);
        if (text->empty() || ec != std::errc() || end != text->data() + text->size())
            throw UsageError{"--seed needs a whole number from 0 to 18446744073709551615"};
        options.seed = seed;
    }
    options.report = last_value(command, "--report");
    if (options.report && options.report->empty())
        throw UsageError{"--report needs a file name, or - for standard output"};
    options.access_code = last_value(command, "--access-code");
    if (const auto plots = last_value(command, "--plots")) {
        if (plots->empty())
            throw UsageError{"--plots needs a folder"};
        options.plots = std::filesystem::path(*plots);
    }
    if (const auto freq = last_value(command, "--design-freq"))
        options.design_freq_text = *freq;

    const std::vector<std::string>& inputs = command.get_option("INPUT")->results();
    if (inputs.size() != 1)
        throw UsageError{inputs.empty() ? "missing INPUT" : "more than one INPUT given"};
    const auto num = last_value(command, "--num");
    const auto den = last_value(command, "--den");
    if (!num || !den)
        throw UsageError{"both --num and --den are required"};
    const auto output = last_value(command, "--output");
    if (!output || output->empty())
        throw UsageError{"missing -o OUTPUT.wav"};
    options.input = std::filesystem::path(inputs.front());
    options.num_text = *num;
    options.den_text = *den;
    options.output = std::filesystem::path(*output);
    return options;
}

void run_apply(const ApplyOptions& options)
{
    if (options.report)
        check_report_access(options);

    Session session;
    require("Could not load audio file: ", session.load(options.input));
    // The FFT plan for the spectra is made alongside the filtering.
    SpectrumCalculator spectra;
    if (options.plots)
        spectra.prepare(session.state().original_audio->size());

    if (options.noise_mode) {
        const NoiseSettings settings{
            *options.noise_mode,
            run_step("Could not add noise: ", [&] { return parse_float(options.noise_db_text); })};
        require("Could not add noise: ", session.add_noise(settings, options.seed));
    }
    require("Filter application failed: ",
            session.apply_filter({options.num_text, options.den_text, options.design_freq_text}));

    const SessionState& state = session.state();
    const int sample_rate = *state.sample_rate;
    run_step("Could not save audio: ", [&] { write_wav16(options.output, sample_rate, *state.filtered_audio); });

    if (options.plots) {
        run_step("Could not save plots: ", [&] {
            return write_plot_files(*options.plots,
                                    {state.original_audio, state.filtered_audio, *state.current_filter,
                                     sample_rate, state.has_noise, state.noise_info,
                                     DigitalDesign{sample_rate, state.design_freq_hz}, state.output_scale},
                                    spectra);
        });
    }

    if (options.report) {
        const ReportInput input{*state.current_filter, sample_rate, state.original_audio, state.filtered_audio,
                                state.has_noise};
        run_step("Could not write report: ", [&] { write_report(*options.report, build_report(input)); });
    }
}

}  // namespace sorvane::cli
