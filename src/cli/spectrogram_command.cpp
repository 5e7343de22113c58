/*
 * Turns the words of the spectrogram command line into checked options, then carries them out. The
 * parser only gathers texts; the check reads them into SpectrogramOptions and reports what does
 * not fit as a UsageError, before the audio file is touched. The run then loads the recording into
 * a local Session, filters it when H(s) was given, and writes the CSV, the figure or both from the
 * buffers in the session's state. The run relies on what the check has established, such as at
 * least one output being named, so the check has to come first.
 */
#include "cli/spectrogram_command.h"

#include "base/number_parse.h"
#include "base/trim.h"
#include "cli/cli_plots.h"
#include "cli/command_line.h"
#include "dsp/figure_csv.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <thread>

namespace sorvane::cli {

// The names and ranges quoted here are repeated in the messages of check_spectrogram_options, and
// the defaults are set in the options and settings structs, so a change to one has to be made in
// each place.
const std::string_view spectrogram_usage =
    "Usage: sorvane-cli spectrogram INPUT [--num TEXT --den TEXT [--design-freq HZ]]\n"
    "                               [--window NAME] [--beta B] [--size N]\n"
    "                               [--overlap PERCENT] [--scaling psd|magnitude]\n"
    "                               [--scale linear|log|mel] --csv FILE|- | --png FILE\n"
    "\n"
    "Writes the spectrogram of the audio file INPUT (mixed to mono, peak 0.95),\n"
    "or, when H(s) is given, of the filtered result as 'apply' makes it: the\n"
    "short-time spectra of frames of N samples, each multiplied by the window,\n"
    "the frames PERCENT overlapping.\n"
    "\n"
    "Options:\n"
    "  --num TEXT, --den TEXT, --design-freq HZ\n"
    "                      the filter, as for 'apply'\n"
    "  --window NAME       hann (default), hamming, blackman, kaiser or rectangular\n"
    "  --beta B            the Kaiser window's beta, at least 0 (default 8.6)\n"
    "  --size N            samples per frame, 64 to 32768 (default 2048)\n"
    "  --overlap PERCENT   overlap of neighbouring frames, 0 to 90 (default 75)\n"
    "  --scaling NAME      psd: power spectral density in dB re 1/Hz (default);\n"
    "                      magnitude: |X| / sum of the window, in dB\n"
    "  --scale NAME        the frequency axis of the figure: linear (default), log\n"
    "                      or mel\n"
    "  --csv FILE          the CSV file to write (replaced if it exists), or - for\n"
    "                      standard output: one row per frame and frequency,\n"
    "                      time_s, frequency_hz and power_spectral_density_db (or\n"
    "                      magnitude_db), every frame at full resolution\n"
    "  --png FILE          the figure as a PNG image at 300 dpi: the recording,\n"
    "                      and below it the filtered result when H(s) is given\n"
    "  -h, --help          show this text and exit\n";

CLI::App* add_spectrogram_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("spectrogram");
    command->set_help_flag("-h,--help");
    // Unknown options pass the parser and are left for reject_unknown_options to deal with in the
    // check.
    command->allow_extras();
    // A repeated option counts by its last value: --size 512 --size 1024 means 1024. Options take
    // over these defaults when they are added, so this has to come before the add_option calls.
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // INPUT accepts any number of words, so that a second file is answered by the check's own
    // message.
    command->add_option("INPUT")->expected(-1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (const char* name : {"--num", "--den", "--design-freq", "--window", "--beta", "--size", "--overlap",
                             "--scaling", "--scale", "--csv", "--png"})
        command->add_option(name);
    return command;
}

SpectrogramOptions check_spectrogram_options(const CLI::App& command)
{
    // Comes before the INPUT count, so that a misspelt option is dealt with before a value left
    // behind it can pass for a second INPUT.
    reject_unknown_options(command);
    SpectrogramOptions options;
    const std::vector<std::string>& inputs = command.get_option("INPUT")->results();
    if (inputs.size() != 1)
        throw UsageError{inputs.empty() ? "missing INPUT" : "more than one INPUT given"};
    options.input = inputs.front();

    const auto num = last_value(command, "--num");
    const auto den = last_value(command, "--den");
    const auto design_freq = last_value(command, "--design-freq");
    if (num.has_value() != den.has_value())
        throw UsageError{"--num and --den go together"};
    // From here on num and den are both present or both absent, so testing num alone is enough
    // before den is dereferenced below.
    if (design_freq && !num)
        throw UsageError{"--design-freq needs --num and --den"};
    // The texts are not parsed here. A malformed coefficient therefore appears as a failed filter
    // application in the run, not as a UsageError.
    if (num)
        options.filter = FilterDesign{*num, *den, design_freq.value_or("1.0")};

    SpectrogramSettings& settings = options.settings;
    if (const auto text = last_value(command, "--window")) {
        const auto kind = window_from_name(*text);
        if (!kind)
            throw UsageError{"unknown --window '" + *text + "'; use hann, hamming, blackman, kaiser or rectangular"};
        settings.window.kind = *kind;
    }
    // Read after --window, whatever the order on the command line, because the test below needs
    // the final window kind. --beta 5 without --window is refused, since the default window is not
    // kaiser.
    if (const auto text = last_value(command, "--beta")) {
        const auto beta = read_number(trim(*text));
        if (!beta)
            throw UsageError{"--beta needs a number, not '" + *text + "'"};
        if (settings.window.kind != WindowKind::kaiser)
            throw UsageError{"--beta belongs to --window kaiser"};
        settings.window.kaiser_beta = *beta;
    }
    if (const auto text = last_value(command, "--size")) {
        const std::string_view digits = trim(*text);
        // from_chars stops at the first character it cannot use, so the end pointer must reach the
        // end of the text: "2048x" and "2048.0" both stop after 2048 and are refused. A number
        // such as 10 passes here and is left to the range check below.
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), settings.size);
        if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
            throw UsageError{"--size needs a whole number of samples from 64 to 32768, not '" + *text + "'"};
    }
    if (const auto text = last_value(command, "--overlap")) {
        const auto overlap = read_number(trim(*text));
        if (!overlap)
            throw UsageError{"--overlap needs a percentage from 0 to 90, not '" + *text + "'"};
        settings.overlap_percent = *overlap;
    }
    if (const auto text = last_value(command, "--scaling")) {
        const auto scaling = scaling_from_name(*text);
        if (!scaling)
            throw UsageError{"unknown --scaling '" + *text + "'; use psd or magnitude"};
        settings.scaling = *scaling;
    }
    if (const auto text = last_value(command, "--scale")) {
        const auto scale = frequency_scale_from_name(*text);
        if (!scale)
            throw UsageError{"unknown --scale '" + *text + "'; use linear, log or mel"};
        options.scale = *scale;
    }
    // Ranges are checked once all settings are read. The exception is rethrown as a UsageError so
    // that a value out of range is reported like any other bad argument.
    try {
        check_spectrogram_settings(settings);
    } catch (const std::exception& e) {
        throw UsageError{e.what()};
    }
    options.csv = last_value(command, "--csv");
    if (options.csv && options.csv->empty())
        throw UsageError{"--csv needs a file name, or - for standard output"};
    // Unlike --csv, "-" has no special meaning here: it is taken as a file name.
    if (const auto png = last_value(command, "--png")) {
        if (png->empty())
            throw UsageError{"--png needs a file name"};
        options.png = std::filesystem::path(*png);
    }
    if (!options.csv && !options.png)
        throw UsageError{"missing --csv FILE (or --csv - for standard output) or --png FILE"};
    return options;
}

void run_spectrogram(const SpectrogramOptions& options)
{
    Session session;
    require("Could not load audio file: ", session.load(options.input));
    if (options.filter)
        require("Filter application failed: ", session.apply_filter(*options.filter));
    const SessionState& state = session.state();
    // Shares the buffer rather than copying samples. The CSV describes this one signal.
    const SampleBuffer signal = options.filter ? state.filtered_audio : state.working_signal;
    // The rate has a value because a failed load does not get past require.
    const int rate = *state.sample_rate;

    if (options.csv) {
        // hardware_concurrency may return 0 when the count is unknown; the maximum with 1 still
        // asks for one thread.
        const auto full = std::make_shared<const Spectrogram>(
            compute_spectrogram(*signal, rate, options.settings, {}, std::max(1u, std::thread::hardware_concurrency())));
        const std::vector<CsvColumn> columns = spectrogram_csv_columns(full);
        if (*options.csv == "-") {
            write_csv(std::cout, columns);
            // Pushes the rows out before the figure is begun, so they are delivered even if the
            // PNG step then fails.
            std::cout << std::flush;
        } else {
            run_step("Could not write CSV: ", [&] { write_csv_file(*options.csv, columns); });
        }
    }
    if (options.png) {
        run_step("Could not save plots: ", [&] {
            // The figure is given the signals and settings, not the spectrogram computed for the
            // CSV, so --png works without --csv.
            SpectrogramFileInput input{{{"Recording", state.working_signal}}, rate};
            if (options.filter)
                input.panes.emplace_back("Filtered result", state.filtered_audio);
            write_spectrogram_file(*options.png, input, options.settings, options.scale);
        });
    }
}

}  // namespace sorvane::cli
