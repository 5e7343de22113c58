/*
 * Runs one whole session from the command line: load, optional noise, filter, then the outputs
 * asked for. add_apply_command declares the options, check_apply_options turns the parsed ones
 * into an ApplyOptions or throws UsageError, and run_apply does the work from that alone. Numbers
 * for the noise and the filter travel as text and are read only at their own step, so that their
 * errors carry that step's message. An assignment replaces the noise options and adds the student
 * to the saved project.
 */
#include "cli/apply_command.h"

#include "assignment/assignment.h"

#include "dsp/prewarp_check.h"
#include "dsp/spectrum.h"
#include "cli/command_line.h"
#include "cli/progress_line.h"
#include "cli/session_outputs.h"
#include "base/number_parse.h"
#include "session/project.h"
#include "session/session.h"
#include "base/trim.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <vector>

namespace sorvane::cli {

// The options below are registered without descriptions, so a new or changed option has to be
// described here by hand.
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
    "                      without it every run draws a fresh seed\n"
    "  --report FILE       also write the analysis report on H (as the locked\n"
    "                      analysis tab shows it) to FILE, or to standard output\n"
    "                      when FILE is -; needs the access code\n"
    "  --access-code CODE  the six-digit access code (default: the environment\n"
    "                      variable SORVANE_ACCESS_CODE); without the right code\n"
    "                      nothing is written\n"
    "  --plots DIR         also write frequency_spectrum.png, bode_plot.png,\n"
    "                      time_domain.png and spectrogram.png (300 dpi) into DIR,\n"
    "                      the figures of the GUI's plot tabs after the filter\n"
    "                      (the Bode plot with the applied digital filter beside\n"
    "                      H(s))\n"
    "  --spectrum-window NAME\n"
    "                      the window of the spectrum in --plots (and of the\n"
    "                      project saved): hann (the default) or rectangular\n"
    "                      (none, to see the leakage)\n"
    "  --save-project FILE also write the project of this run (a .sorvane file\n"
    "                      that 'sorvane-cli run' and the window open); its\n"
    "                      noise keeps the seed, the one drawn when --seed is\n"
    "                      not given, so the project repeats this very run\n"
    "  --assignment FILE   make a hand-in for this assignment file: the noise is\n"
    "                      the assignment's for the student (no --snr,\n"
    "                      --noise-level or --seed), and the project saved with\n"
    "                      --save-project (required) names the assignment and\n"
    "                      the student; -o is then optional\n"
    "  --student ID        the student id of the hand-in (letters, digits, '.',\n"
    "                      '_' and '-')\n"
    "  -q, --quiet         no progress line (it is drawn on standard error only\n"
    "                      when that is a terminal)\n"
    "  -h, --help          show this text and exit\n";

namespace {

// The noise level must at least be a finite number when it reads as a
// number at all ("nan", "inf", "1e400" are refused here); a text that is
// no number fails at the noise step with the reader's message, as in the
// window.
void check_noise_level(const std::string& option, const std::string& text)
{
    const std::optional<double> level = read_number(trim(text));
    // An empty level, from text that is no number, passes on purpose; parse_float in run_apply
    // refuses it.
    if (level && !std::isfinite(*level))
        throw UsageError{option + " needs a finite number of dB, not '" + text + "'"};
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
    // Takes every positional argument, against the default set above, so that check_apply_options
    // can count them. With the last one winning, a second INPUT would silently replace the first.
    command->add_option("INPUT")->expected(-1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (const char* name : {"--num", "--den", "-o,--output", "--design-freq", "--snr", "--noise-level", "--seed",
                             "--report", "--access-code", "--plots", "--spectrum-window", "--save-project",
                             "--assignment", "--student"})
        command->add_option(name);
    command->add_flag("-q,--quiet");
    return command;
}

// Rules on combinations of options are checked here, before run_apply loads any audio. The first
// problem found is the one reported, so the order of the checks decides which message the user
// sees.
ApplyOptions check_apply_options(const CLI::App& command)
{
    // Comes first, so that a mistyped option is named itself, rather than showing up as a missing
    // one: "--nun" should not end in "both --num and --den are required".
    reject_unknown_options(command);

    ApplyOptions options;
    const auto snr = last_value(command, "--snr");
    const auto level = last_value(command, "--noise-level");
    // Both options fill the same two fields, the mode and its text, so only one can be meant.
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
        // The whole text must be used up, so "12x" fails on `end`. from_chars takes no sign for an
        // unsigned type and no white space, so "-1", "+1" and " 1" fail too, and
        // 18446744073709551616 is out of range.
        if (text->empty() || ec != std::errc() || end != text->data() + text->size())
            throw UsageError{"--seed needs a whole number from 0 to 18446744073709551615"};
        options.seed = seed;
    }
    // The text is kept as typed, because "-" stands for standard output and not for a file.
    options.report = last_value(command, "--report");
    if (options.report && options.report->empty())
        throw UsageError{"--report needs a file name, or - for standard output"};
    options.access_code = last_value(command, "--access-code");
    options.quiet = command.get_option("--quiet")->count() > 0;
    if (const auto plots = last_value(command, "--plots")) {
        if (plots->empty())
            throw UsageError{"--plots needs a folder"};
        options.plots = std::filesystem::path(*plots);
    }
    // Without the option the field keeps the default that ApplyOptions gives it. The same holds
    // for the design frequency below, whose text is not examined until the filter is applied.
    if (const auto window = last_value(command, "--spectrum-window")) {
        const std::optional<SpectrumWindow> known = spectrum_window_from_key(*window);
        if (!known)
            throw UsageError{"--spectrum-window needs hann or rectangular, not '" + *window + "'"};
        options.spectrum_window = *known;
    }
    if (const auto freq = last_value(command, "--design-freq"))
        options.design_freq_text = *freq;
    if (const auto project = last_value(command, "--save-project")) {
        if (project->empty())
            throw UsageError{"--save-project needs a file name"};
        options.save_project = std::filesystem::path(*project);
    }

    // The assignment decides the noise, so options that would change it are refused rather than
    // ignored. The student id and the project file are required because the hand-in is the
    // project, marked with that id.
    if (const auto assignment = last_value(command, "--assignment")) {
        if (assignment->empty())
            throw UsageError{"--assignment needs the assignment file"};
        // The seed is asked for on its own, since it can be given without either noise option.
        if (snr || level || last_value(command, "--seed"))
            throw UsageError{"--assignment sets the noise (the assignment's, for the student); leave out --snr, "
                             "--noise-level and --seed"};
        const auto student = last_value(command, "--student");
        if (!student)
            throw UsageError{"--assignment needs --student ID"};
        // The result is a problem text, so an id in good form gives nothing here.
        if (const auto problem = id_problem(*student, "the student id"))
            throw UsageError{"--student: " + *problem};
        if (!options.save_project)
            throw UsageError{"--assignment needs --save-project FILE, the hand-in to write"};
        options.assignment = std::filesystem::path(*assignment);
        options.student = *student;
    } else if (last_value(command, "--student")) {
        throw UsageError{"--student goes with --assignment FILE"};
    }

    const std::vector<std::string>& inputs = command.get_option("INPUT")->results();
    // Zero and several inputs both fail, each with its own message; front() below relies on there
    // being exactly one.
    if (inputs.size() != 1)
        throw UsageError{inputs.empty() ? "missing INPUT" : "more than one INPUT given"};
    const auto num = last_value(command, "--num");
    const auto den = last_value(command, "--den");
    // Only their presence is checked here. Whether the coefficients can be read is found out by
    // apply_filter.
    if (!num || !den)
        throw UsageError{"both --num and --den are required"};
    const auto output = last_value(command, "--output");
    if (output && output->empty())
        throw UsageError{"-o needs a file name"};
    // With an assignment the project is the result, so the WAV file may be left out.
    if (!output && !options.assignment)
        throw UsageError{"missing -o OUTPUT.wav"};
    options.input = std::filesystem::path(inputs.front());
    options.num_text = *num;
    options.den_text = *den;
    // Without -o the path stays empty, which run_apply takes to mean that no WAV file is wanted.
    if (output)
        options.output = std::filesystem::path(*output);
    return options;
}

// Expects options that passed check_apply_options. The steps build on each other: the noise goes
// onto the loaded signal, the filter onto the noisy one, and the outputs are drawn from the final
// state. A step that fails ends the run by an exception, so later steps may rely on the earlier
// ones.
void run_apply(const ApplyOptions& options)
{
    // Checked before anything is loaded, so that a wrong code costs no work and leaves no files
    // behind.
    if (options.report)
        check_report_access(options.access_code);
    std::optional<Assignment> assignment;
    // Also read before the audio, so an unreadable assignment ends the run early.
    if (options.assignment)
        assignment = run_step("Could not read the assignment: ", [&] { return read_assignment(*options.assignment); });

    // Declared before the Progress that holds its listener, and so destroyed after it.
    ProgressLine line(options.quiet);
    Progress progress(line.stage_listener());
    // Null when no line is drawn; the session and the outputs then run without progress reports.
    Progress* const shown = line.shown() ? &progress : nullptr;
    Session session;
    session.set_progress(shown);
    require("Could not load audio file: ", session.load(options.input));
    session.set_spectrum_window(options.spectrum_window);
    // The FFT plan for the spectra is made alongside the filtering.
    SpectrumCalculator spectra;
    // Has to follow the load, because the plan is made for the length of the loaded signal.
    if (options.plots)
        spectra.prepare(session.state().working_signal->size());

    // An assignment without noise falls through both branches and the signal stays as loaded,
    // since check_apply_options lets no noise option stand beside an assignment.
    if (assignment && assignment->noise) {
        require("Could not add noise: ",
                session.add_noise(assignment->noise->settings, noise_seed_for(*assignment, options.student)));
    } else if (options.noise_mode) {
        // The text becomes a number here: "abc" got past the earlier check and now fails with
        // "Could not add noise: " before the message of parse_float.
        const NoiseSettings settings{
            *options.noise_mode,
            run_step("Could not add noise: ", [&] { return parse_float(options.noise_db_text); })};
        require("Could not add noise: ", session.add_noise(settings, options.seed));
    }
    // The three texts go in as typed, and the design frequency is read back below from the session
    // as a number.
    require("Filter application failed: ",
            session.apply_filter({options.num_text, options.den_text, options.design_freq_text}));
    // Applied, but the digital filter does not do what H(s) does at one of
    // its features: said on standard error, the run goes on.
    const SessionState& applied = session.state();
    // The filter and the sample rate can be dereferenced because the load and the filter step have
    // both succeeded by now.
    if (const auto note = missed_feature_note(*applied.current_filter, *applied.sample_rate, applied.design_freq_hz)) {
        // Clears the progress line first, so that the warning does not run into it on the
        // terminal.
        line.erase();
        std::cerr << "Warning: " << *note << '\n';
    }

    // The project is taken before the outputs use the session up.
    std::optional<Project> project;
    if (options.save_project)
        project = session.to_project();
    // With an assignment there is a project too, as --save-project was required. The id and the
    // hash tie the hand-in to that very assignment file.
    if (project && assignment)
        project->hand_in = HandIn{assignment->id, assignment->sha256, options.student};
    std::optional<std::filesystem::path> wav;
    if (!options.output.empty())
        wav = options.output;
    // The session is moved from here on, and with it `applied`, which refers to its state; neither
    // may be used below.
    write_session_outputs(std::move(session), {wav, options.plots, options.report}, spectra, shown);
    line.erase();

    // Written last, so that outputs that fail with an exception leave no project of this run
    // behind.
    if (project)
        run_step("Could not save project: ", [&] { write_project(*options.save_project, *project); });
}

}  // namespace sorvane::cli
