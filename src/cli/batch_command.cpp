/*
 * Runs many project files side by side and writes one CSV row of filter figures for each. The
 * options are checked first, then the inputs are expanded into one sorted list without duplicates,
 * and a pool of threads works through that list. Each project gets its own Session and fills its
 * own Row, so the threads share only the index of the next project and the progress display. The
 * rows are turned into text and written after the last thread has finished, which keeps the CSV in
 * path order whichever project ends first.
 */
#include "cli/batch_command.h"

#include "dsp/report.h"
#include "dsp/report_json.h"
#include "cli/command_line.h"
#include "cli/csv_text.h"
#include "cli/progress_line.h"
#include "cli/project_steps.h"
#include "cli/session_outputs.h"
#include "base/atomic_file.h"
#include "session/session.h"
#include "base/trim.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <iostream>
#include <new>
#include <span>
#include <system_error>
#include <thread>

namespace sorvane::cli {

namespace fs = std::filesystem;

const std::string_view batch_usage =
    "Usage: sorvane-cli batch DIR_OR_FILES... --csv OUT.csv [--jobs N]\n"
    "\n"
    "Runs every project given, as 'sorvane-cli run' does: each .sorvane file\n"
    "named, and every .sorvane file under each folder named (sub-folders\n"
    "included). Writes OUT.csv (RFC 4180, a header row, then one row per\n"
    "project sorted by path) with the file, whether it ran (ok or failed) or\n"
    "the error, and the main figures of the analysis report: coefficients,\n"
    "poles, stability, corner frequencies, bandwidth, roll-off, estimated\n"
    "order, filter type, energy ratio (of the filter itself, the result's peak\n"
    "scaling undone) and correlation, and the recording and noise it ran with.\n"
    "A project that fails gets its error in its row and never stops the\n"
    "others. Needs the access code, as --report does. The exit status is 0 when the batch ran and the\n"
    "CSV was written, also when some projects failed: read the status column.\n"
    "\n"
    "Options:\n"
    "  --csv FILE          the CSV file to write (replaced if it exists)\n"
    "  --jobs N            projects run at the same time, default: one per\n"
    "                      processor thread\n"
    "  --access-code CODE  the six-digit access code (default: the environment\n"
    "                      variable SORVANE_ACCESS_CODE)\n"
    "  -q, --quiet         no progress line (it is drawn on standard error only\n"
    "                      when that is a terminal)\n"
    "  -h, --help          show this text and exit\n";

namespace {

// Bounds the number of threads in two ways: the default taken from the processor is lowered to
// this value, while a larger --jobs is refused.
constexpr unsigned max_jobs = 256;

// Puts a list into one CSV cell, separated by spaces; an empty list gives an empty cell.
std::string number_list(const std::vector<double>& values)
{
    std::string out;
    for (const double v : values)
        out += (out.empty() ? "" : " ") + csv_number(v);
    return out;
}

// One row of the CSV; the figures are empty for a failed project and where
// the report has no such figure (no bandwidth with one corner, ...).
struct Row {
    std::string file;
    // Stays false until all the figures are filled in, so a row abandoned halfway counts as
    // failed.
    bool ok = false;
    std::string error;
    // Several warnings are joined with "; ". Unlike the figures, they are kept when the project
    // fails later on.
    std::string warnings;
    std::string recording;
    std::string noise_mode;
    std::string noise_level_db;
    std::string noise_seed;
    std::string numerator;
    std::string denominator;
    std::string design_frequency_hz;
    std::string poles;
    std::string stability;
    std::string corner_frequencies_hz;
    std::string bandwidth_hz;
    std::string rolloff_db_per_decade;
    std::string estimated_order;
    std::string filter_type;
    std::string energy_ratio;
    std::string correlation;
};

// The column order of the sheet. fields_of must list its values in this same order, since the two
// are matched by position alone; a new column has to be added to both at the same place.
constexpr std::string_view header_fields[] = {
    "file",          "status",           "error",        "warnings",      "recording",
    "noise_mode",    "noise_level_db",   "noise_seed",   "numerator",
    "denominator",   "design_frequency_hz", "poles",     "stability",     "corner_frequencies_hz",
    "bandwidth_hz",  "rolloff_db_per_decade", "estimated_order", "filter_type", "energy_ratio",
    "correlation"};

// Turns a row into cells in the order of header_fields. The second cell is derived from the ok
// flag and has no text field of its own in Row.
std::vector<std::string> fields_of(const Row& r)
{
    return {r.file,          r.ok ? "ok" : "failed", r.error,        r.warnings,      r.recording,
            r.noise_mode,    r.noise_level_db,       r.noise_seed,   r.numerator,
            r.denominator,   r.design_frequency_hz,  r.poles,        r.stability,     r.corner_frequencies_hz,
            r.bandwidth_hz,  r.rolloff_db_per_decade, r.estimated_order, r.filter_type, r.energy_ratio,
            r.correlation};
}

// The recording (relative to the project's folder, as the project names it)
// and the noise the project ran with.
void fill_inputs(const Session& session, const fs::path& project, Row& row)
{
    const SessionState& s = session.state();
    // Made absolute first because a bare name such as "a.sorvane" has no parent folder to compare
    // with.
    const fs::path folder = fs::absolute(project).parent_path().lexically_normal();
    // Purely textual, without touching the disk: for a project in /w/p, the recording
    // /w/audio/x.wav becomes ../audio/x.wav. The result is empty when no relative form exists, for
    // example between different drives, and the next line then keeps the path as the session has
    // it.
    const fs::path relative = s.recording_path.lexically_normal().lexically_relative(folder);
    row.recording = (relative.empty() ? s.recording_path : relative).generic_string();
    // A generated test signal is described in words, replacing whatever the path gave above.
    if (s.generated_recording)
        row.recording = "generated: " + describe_test_signal(*s.generated_recording);
    // Without noise all three noise cells stay empty, so an empty level can be told from a level
    // of 0 dB.
    if (s.has_noise) {
        row.noise_mode = s.noise_settings.mode == NoiseMode::snr ? "snr" : "amplitude";
        row.noise_level_db = csv_number(s.noise_settings.level_db);
        if (s.noise_seed)
            row.noise_seed = std::to_string(*s.noise_seed);
    }
}

// Needs a session whose project has been opened and filtered: the filter and the sample rate are
// read below without a check that they are set. May throw partway, leaving the row half filled;
// run_one then clears it.
void fill_figures(const Session& session, Row& row)
{
    const SessionState& s = session.state();
    const AnalogFilter& filter = *s.current_filter;
    const int rate = *s.sample_rate;
    row.numerator = format_coefficients(filter.num);
    row.denominator = format_coefficients(filter.den);
    row.design_frequency_hz = csv_number(s.design_freq_hz);

    const StabilityFigures stability = stability_figures(filter);
    row.poles = format_roots(stability.poles);
    row.stability = stability_key(stability.stability);

    // The corner, bandwidth and roll-off figures below all read this one curve, so they agree with
    // one another.
    const MagnitudeCurve curve = analysis_curve(filter, rate);
    row.corner_frequencies_hz = number_list(find_crossings(curve.freqs_hz, curve.magnitude_db));
    if (const auto bandwidth = bandwidth_figures(curve.freqs_hz, curve.magnitude_db))
        row.bandwidth_hz = csv_number(bandwidth->bandwidth_hz);
    const RolloffFigures rolloff = rolloff_figures(filter, curve.freqs_hz, curve.magnitude_db);
    row.rolloff_db_per_decade = csv_number(rolloff.end_rolloff_db_per_decade);
    if (rolloff.estimated_order)
        row.estimated_order = std::to_string(*rolloff.estimated_order);
    row.filter_type = filter_type_key(identify_filter_type(filter, rate));

    const PerformanceFigures performance =
        performance_figures({filter, rate, s.working_signal, s.filtered_audio, s.has_noise});
    // Without a comparison, both the energy ratio and the correlation stay empty.
    if (performance.comparison) {
        // The filter's own energy ratio: the peak scaling of the result is
        // undone, so that a low-pass reads below 1.
        const double scale = s.output_scale.value_or(1.0);
        // Energy goes with the square of the amplitude, hence the squared scale. With a scale of
        // 0.5 and a measured ratio of 0.2, the filter's own ratio is 0.2 / 0.25 = 0.8. A missing
        // scale counts as 1 and changes nothing.
        row.energy_ratio = csv_number(performance.comparison->energy_ratio / (scale * scale));
        if (performance.comparison->correlation)
            row.correlation = csv_number(*performance.comparison->correlation);
    }
}

// Runs one project; every failure ends up in the row, never beyond it.
Row run_one(const fs::path& path)
{
    Row row;
    row.file = path.generic_string();
    try {
        // A new Session for each project, so nothing carries over from one to the next and no two
        // threads share one.
        Session session;
        for (const std::string& warning : open_and_filter_project(path, session))
            row.warnings += (row.warnings.empty() ? "" : "; ") + warning;
        fill_inputs(session, path, row);
        // The inner try puts words in front of an analysis error, so the row shows that the
        // project opened and filtered but its figures failed.
        try {
            fill_figures(session, row);
        } catch (const std::exception& e) {
            throw StepFailure{std::string("Could not analyse the filter: ") + e.what()};
        }
        row.ok = true;
    } catch (const StepFailure& failure) {
        row.error = failure.message;
    } catch (const std::bad_alloc&) {
        // Has to come before the std::exception handler, which would otherwise catch it too, since
        // std::bad_alloc derives from it.
        row.error = "not enough memory for this project; run fewer --jobs at a time";
    } catch (const std::exception& e) {
        row.error = e.what();
    }
    // Drops the inputs and figures filled in before the failure, so a failed row holds only its
    // file, error and warnings and cannot be taken for a partial result.
    if (!row.ok) {
        const std::string file = row.file;
        const std::string error = row.error;
        const std::string warnings = row.warnings;
        row = Row{};
        row.file = file;
        row.error = error;
        row.warnings = warnings;
    }
    return row;
}

std::string csv_text(const std::vector<Row>& rows)
{
    std::string out;
    add_csv_row(out, header_fields);
    for (const Row& row : rows)
        add_csv_row(out, fields_of(row));
    return out;
}

}  // namespace

CLI::App* add_batch_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("batch");
    command->set_help_flag("-h,--help");
    // Lets positional words that the parser has not assigned collect in remaining(), from where
    // check_batch_options adds them to the inputs.
    command->allow_extras();
    // Applies to the options added after it: a repeated --csv or --jobs takes the last value.
    // DIR_OR_FILES overrides this, because every input counts.
    command->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    command->add_option("DIR_OR_FILES")->expected(-1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    for (const char* name : {"--csv", "--jobs", "--access-code"})
        command->add_option(name);
    command->add_flag("-q,--quiet");
    return command;
}

BatchOptions check_batch_options(const CLI::App& command)
{
    reject_unknown_options(command);
    BatchOptions options;
    for (const std::string& input : command.get_option("DIR_OR_FILES")->results())
        options.inputs.emplace_back(input);
    for (const std::string& extra : command.remaining())
        options.inputs.emplace_back(extra);
    if (options.inputs.empty())
        throw UsageError{"batch needs at least one project file or folder"};
    const auto csv = last_value(command, "--csv");
    if (!csv || csv->empty())
        throw UsageError{"missing --csv OUT.csv"};
    options.csv = fs::path(*csv);

    // hardware_concurrency may return 0 when the number is unknown; one job is used then.
    const unsigned threads = std::thread::hardware_concurrency();
    options.jobs = threads == 0 ? 1 : std::min(threads, max_jobs);
    if (const auto jobs = last_value(command, "--jobs")) {
        const std::string_view text = trim(*jobs);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text has to be a number: "8x" stops before the end, "-1" does not parse as
        // unsigned, and a value too large for unsigned sets ec.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
            value > max_jobs)
            throw UsageError{"--jobs needs a whole number from 1 to " + std::to_string(max_jobs) + ", not '" +
                             *jobs + "'"};
        options.jobs = value;
    }
    options.access_code = last_value(command, "--access-code");
    options.quiet = command.get_option("--quiet")->count() > 0;
    return options;
}

std::vector<fs::path> batch_projects(const std::vector<fs::path>& inputs)
{
    std::vector<fs::path> projects;
    for (const fs::path& input : inputs) {
        std::error_code ec;
        // A path that is missing or cannot be examined also counts as no folder and is kept. A
        // file named directly is taken whatever its extension.
        if (!fs::is_directory(input, ec)) {
            projects.push_back(input.lexically_normal());
            continue;
        }
        fs::recursive_directory_iterator it(input, fs::directory_options::skip_permission_denied, ec);
        if (ec)
            throw StepFailure{"Could not read the folder '" + input.string() + "': " + ec.message()};
        for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (ec)
                throw StepFailure{"Could not read the folder '" + input.string() + "': " + ec.message()};
            // Anything by that name but a folder is taken, so that a named
            // pipe, a dangling link or a loop of links gets a row saying so
            // rather than vanishing from the sheet.
            std::error_code type_ec;
            if (it->path().extension() == ".sorvane" && !it->is_directory(type_ec))
                projects.push_back(it->path().lexically_normal());
        }
    }
    // Sorting brings equal paths together, as std::unique removes only neighbours. Since each path
    // was normalised before, "p/../a.sorvane" and "a.sorvane" become one entry.
    std::sort(projects.begin(), projects.end(),
              [](const fs::path& a, const fs::path& b) { return a.generic_string() < b.generic_string(); });
    projects.erase(std::unique(projects.begin(), projects.end()), projects.end());
    return projects;
}

void run_batch(const BatchOptions& options)
{
    // Comes before the folders are searched, so a refused code costs no work and leaves no file.
    check_report_access(options.access_code);
    const std::vector<fs::path> projects = batch_projects(options.inputs);
    if (projects.empty())
        throw StepFailure{"No project files (*.sorvane) were found in what was given. Nothing was written."};

    ProgressLine line(options.quiet);
    BatchProgress progress(line, projects.size());
    // Sized in full before the threads start. Each thread writes only to the elements whose index
    // it claimed, so the rows need no lock and never move in memory.
    std::vector<Row> rows(projects.size());
    std::atomic<std::size_t> next{0};
    const auto worker = [&] {
        // The atomic increment hands each index to exactly one thread. A thread that finishes a
        // short project simply claims the next, so long projects do not hold up the others.
        for (std::size_t i = next++; i < projects.size(); i = next++) {
            rows[i] = run_one(projects[i]);
            progress.project_done();
        }
    };
    const std::size_t count = std::min<std::size_t>(options.jobs, projects.size());
    {
        std::vector<std::jthread> threads;
        // Starts at 1 because the calling thread works as well: 8 jobs for 3 projects give a count
        // of 3, which is two new threads plus this one.
        for (std::size_t t = 1; t < count; ++t)
            threads.emplace_back(worker);
        worker();
    }

    // The block above has ended, and the jthread destructors have joined every thread. Only from
    // here on are the rows complete and free to read.
    line.erase();
    const std::string text = csv_text(rows);
    run_step("Could not write the CSV file: ", [&] {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        write_file_atomically(options.csv, std::span(bytes, text.size()));
    });
    const auto failed = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const Row& r) { return !r.ok; }));
    std::cout << rows.size() << (rows.size() == 1 ? " project: " : " projects: ") << rows.size() - failed
              << " ran, " << failed << " failed; wrote " << options.csv.string() << '\n';
}

}  // namespace sorvane::cli
