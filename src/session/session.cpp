/*
 * Holds the work on one recording, from its noise and applied filter to the kept designs, and
 * carries out the changes to it. Changes to state_ are mostly prepared on a copy: computations
 * that can fail run inside failure_of(), and commit() then swaps the finished copy in and reports
 * what differs, so a refused change leaves the signals as they were. When the working signal is
 * replaced, the kept designs are computed again on it. Steps that can be undone are noted in the
 * history as a WorkRecord, and counted() moves revision_ on. The history stores settings and seeds
 * rather than samples, so undo and redo recompute the results they cannot reuse.
 */
#include "session/session.h"

#include "media/audio_loader.h"
#include "base/error.h"
#include "session/project.h"
#include "base/text_format.h"
#include "base/trim.h"
#include "dsp/coefficient_parser.h"
#include "dsp/filter_application.h"
#include "dsp/presets.h"
#include "dsp/spectrum.h"
#include "session/undo_history.h"
#include "base/number_parse.h"

#include <array>
#include <limits>
#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

namespace sorvane {

namespace {

// Runs one computation of a change; its expected failures become the
// outcome's message. Anything else is a programming error and propagates.
template <typename Step>
std::optional<Outcome> failure_of(Step&& step)
{
    // The step hands its result out through variables it captures by reference. Callers here do
    // not use those variables after a failure.
    try {
        step();
    } catch (const Error& e) {
        return Outcome::fail(e.what());
    } catch (const std::bad_alloc&) {
        return Outcome::fail("not enough memory for this recording; close other programs or use a "
                             "shorter recording");
    }
    return std::nullopt;
}

// H(s), its design frequency and its result on `working_signal`: every step
// of a filter application that can fail. Throws sorvane::Error.
struct BuiltDesign {
    AnalogFilter filter;
    double design_freq_hz = 0.0;
    SampleBuffer filtered;
    double output_scale = 1.0;
};

// H(s) and its design frequency, checked as an application checks them,
// without filtering anything. Throws sorvane::Error.
BuiltDesign parse_design(const FilterDesign& design, int sample_rate)
{
    // filtered stays empty and output_scale stays at 1.0 here; build_design() fills them in.
    BuiltDesign built;
    built.filter = AnalogFilter{parse_coefficients(design.numerator_text),
                                parse_coefficients(design.denominator_text)};
    // An all-zero denominator parses as numbers but would make H(s) a division by zero.
    if (denominator_all_zero(built.filter))
        throw Error("Denominator cannot be all zeros");
    built.design_freq_hz = parse_design_frequency(design.design_freq_text, sample_rate);
    return built;
}

BuiltDesign build_design(const FilterDesign& design, const Samples& working_signal, int sample_rate,
                         Progress* progress)
{
    // Parsing comes first, so a mistake in the texts is reported before the long filtering starts.
    BuiltDesign built = parse_design(design, sample_rate);
    ScaledOutput output =
        apply_filter_scaled(built.filter, working_signal, sample_rate, built.design_freq_hz, progress);
    built.filtered = std::move(output.samples);
    built.output_scale = output.output_scale;
    return built;
}

// `state` with `design` applied to its working signal: H(s), its texts, its
// design frequency and its result together. Throws sorvane::Error.
SessionState with_design_applied(const SessionState& state, const FilterDesign& design, Progress* progress)
{
    // Needs a loaded recording, since both the signal and the rate are dereferenced. The copy is
    // made after this line, so a throw leaves nothing half set.
    BuiltDesign built = build_design(design, *state.working_signal, *state.sample_rate, progress);
    SessionState next = state;
    next.current_filter = std::move(built.filter);
    next.applied_design = design;
    // Applying also makes the design the typed one, so design_edited() is false afterwards.
    next.typed_design = design;
    next.design_freq_hz = built.design_freq_hz;
    next.filtered_audio = std::move(built.filtered);
    next.output_scale = built.output_scale;
    return next;
}

// Names the stage of a long step on `progress`, with the length of the
// audio it works on: "Filtering 1:00:00 of audio".
void name_stage(Progress* progress, std::string_view doing, const SampleBuffer& signal, std::optional<int> rate,
                std::string_view after = {})
{
    if (progress == nullptr)
        return;
    // 158760000 samples at 44100 Hz are 3600 s, shown as 1:00:00. Without a signal or a positive
    // rate the length is left out, which also keeps the division away from zero.
    std::string text(doing);
    if (signal && rate && *rate > 0)
        text += " " + clock_time(static_cast<double>(signal->size()) / *rate) + " of audio";
    text += after;
    progress->set_stage(std::move(text));
}

// Compared with the size of the string in bytes: a letter that takes two bytes in UTF-8 uses up
// two of the 40.
constexpr std::size_t max_name_bytes = 40;

// The name as kept, or the reason it cannot be; `skip` is the index of the
// design being renamed (its own name is not a clash).
std::optional<std::string> name_problem(const std::vector<KeptDesign>& kept, std::string_view name,
                                        std::size_t skip)
{
    if (name.empty())
        return "a kept design needs a name";
    if (name.size() > max_name_bytes)
        return "the name '" + std::string(name) + "' is too long; use at most " +
               std::to_string(max_name_bytes) + " characters";
    // keep_design() passes kept.size() as skip, which no index here equals, so a new name is
    // compared with the whole list. rename_design() passes the design's own index.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i != skip && kept[i].name == name)
            return "the name '" + std::string(name) + "' is already used by another kept design";
    }
    return std::nullopt;
}

std::string first_free_name(const std::vector<KeptDesign>& kept)
{
    // With H1 and H3 taken the answer is H2. The loop ends because n kept names can block at most
    // n candidates.
    for (std::size_t n = 1;; ++n) {
        std::string name = "H" + std::to_string(n);
        if (std::none_of(kept.begin(), kept.end(), [&](const KeptDesign& k) { return k.name == name; }))
            return name;
    }
}


// What differs between two states. Buffers compare by identity: a new
// buffer is a new signal for every view that holds the old one, even when
// its samples happen to be equal (the same file loaded again).
Changes changes_between(const SessionState& before, const SessionState& after)
{
    // kept_designs is not set here, because the kept designs live outside SessionState; the
    // methods that change them set that flag themselves.
    Changes changes;
    changes.recording = before.recording_path != after.recording_path ||
                        before.generated_recording != after.generated_recording ||
                        before.clean_recording != after.clean_recording || before.sample_rate != after.sample_rate;
    changes.working_signal = before.working_signal != after.working_signal;
    changes.noise = before.has_noise != after.has_noise || before.noise_info != after.noise_info ||
                    before.noise_settings != after.noise_settings || before.noise_seed != after.noise_seed;
    changes.filter = before.current_filter != after.current_filter || before.applied_design != after.applied_design ||
                     before.design_freq_hz != after.design_freq_hz;
    changes.filtered_result = before.filtered_audio != after.filtered_audio;
    changes.typed_design = before.typed_design != after.typed_design;
    changes.noise_inputs = before.noise_inputs != after.noise_inputs;
    changes.playback = before.playback != after.playback;
    changes.spectrogram = before.spectrogram != after.spectrogram;
    changes.spectrum_window = before.spectrum_window != after.spectrum_window;
    return changes;
}

// The noise must stay computable: a level far beyond full scale (or an SNR
// far below zero) gives an infinite standard deviation, and the sum would be
// NaN.
void check_noise_level(const NoiseSettings& settings, double clean_power)
{
    // Tested first, so the messages below have a finite level to print.
    if (!std::isfinite(settings.level_db))
        throw Error("the noise level must be a finite number of dB");
    if (!std::isfinite(noise_sigma(settings, clean_power))) {
        if (settings.mode == NoiseMode::snr)
            throw Error("an SNR of " + fixed(settings.level_db, 1) +
                        " dB asks for noise too strong to compute; choose a higher SNR");
        throw Error("a noise level of " + fixed(settings.level_db, 1) +
                    " dB is too strong to compute; choose a lower level");
    }
}

// The lowest colour no kept design has.
std::size_t first_free_colour(const std::vector<KeptDesign>& kept)
{
    // With colours 0 and 2 in use the answer is 1, so the colour of a removed design becomes free
    // for the next one kept.
    for (std::size_t colour = 0;; ++colour) {
        if (std::none_of(kept.begin(), kept.end(), [&](const KeptDesign& k) { return k.colour == colour; }))
            return colour;
    }
}

// A kept design with its result (or the reason there is none) on
// `working_signal`. Only a parse failure throws: the texts were parsed once
// when the design was kept, so that never happens for a kept design.
KeptDesign make_kept(std::string name, std::size_t colour, const FilterDesign& design, const SampleBuffer& working_signal,
                     int sample_rate, Progress* progress)
{
    // Has to read the name before it is moved into the design below.
    name_stage(progress, "Filtering", working_signal, sample_rate, " for the kept design " + name);
    KeptDesign kept;
    kept.name = std::move(name);
    kept.colour = colour;
    kept.design = design;
    BuiltDesign built;
    // A design that cannot be computed on this signal stays in the list, with the reason in error
    // and no filtered_audio. One such failure therefore does not stop recompute_kept_results() or
    // an undo from handling the other designs.
    if (auto failed = failure_of([&] { built = build_design(design, *working_signal, sample_rate, progress); })) {
        // Its texts were parsed when it was kept: only the result failed.
        kept.filter = AnalogFilter{parse_coefficients(design.numerator_text),
                                   parse_coefficients(design.denominator_text)};
        kept.error = failed->message;
        return kept;
    }
    kept.filter = std::move(built.filter);
    kept.design_freq_hz = built.design_freq_hz;
    // Has to come before the next line, which moves the buffer out of built. No spectrum is
    // computed yet: ResultSpectrum does that when get() is first called.
    kept.spectrum = std::make_shared<const ResultSpectrum>(built.filtered);
    kept.filtered_audio = std::move(built.filtered);
    kept.output_scale = built.output_scale;
    return kept;
}

// "Task 1c: Band-Pass" of "🎵 Task 1c: Band-Pass (allows frequencies)".
std::string preset_name(const Preset& preset)
{
    // Two cuts: everything up to and including the first space goes, which drops the symbol, and
    // then everything from " (" on, which drops the note. A text that lacks one of the two marks
    // skips that cut.
    std::string_view name = preset.button_text;
    if (const auto space = name.find(' '); space != std::string_view::npos)
        name.remove_prefix(space + 1);
    if (const auto note = name.find(" ("); note != std::string_view::npos)
        name = name.substr(0, note);
    return std::string(name);
}

std::string in_quotes(std::string_view name)
{
    return "'" + std::string(name) + "'";
}

// Both functions below read this table, so a name written by one is understood by the other. A new
// SpectrogramPanes value needs a row here; without one it would be written as "all".
constexpr std::array panes_names{std::pair{SpectrogramPanes::all, std::string_view{"all"}},
                                 std::pair{SpectrogramPanes::clean, std::string_view{"clean"}},
                                 std::pair{SpectrogramPanes::working, std::string_view{"working"}},
                                 std::pair{SpectrogramPanes::filtered, std::string_view{"filtered"}}};

}  // namespace

std::string_view spectrogram_panes_name(SpectrogramPanes panes)
{
    for (const auto& [p, name] : panes_names) {
        if (p == panes)
            return name;
    }
    return "all";
}

std::optional<SpectrogramPanes> spectrogram_panes_from_name(std::string_view name)
{
    for (const auto& [p, known] : panes_names) {
        if (known == name)
            return p;
    }
    // An unknown name gives nothing rather than a default, so the caller can tell a bad name from
    // a real choice.
    return std::nullopt;
}

void check_spectrogram_choices(const SpectrogramChoices& choices)
{
    check_spectrogram_settings(choices.settings);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too. The two limits themselves are allowed.
    if (!(choices.db_range >= SpectrogramChoices::min_db_range && choices.db_range <= SpectrogramChoices::max_db_range))
        throw Error("The range of levels must be from " + fixed(SpectrogramChoices::min_db_range, 0) + " to " +
                    fixed(SpectrogramChoices::max_db_range, 0) + " dB, not " + fixed(choices.db_range, 1) + ".");
}

SampleBuffer ResultSpectrum::get(SpectrumWindow window) const
{
    if (!result_)
        return {};
    Computed& computed = window == SpectrumWindow::rectangular ? rectangular_ : hann_;
    // Computes the spectrum at the first request for this window function. Threads that ask
    // meanwhile wait here and then share the one buffer. If the computation throws, the flag stays
    // unset and the next call tries again.
    std::call_once(computed.once, [&] {
        computed.spectrum = make_buffer(spectrum_db(*result_, window));
        // Set after the spectrum is stored, so once ready() reads true, get() has nothing left to
        // compute.
        computed.made.store(true, std::memory_order_release);
    });
    return computed.spectrum;
}

bool ResultSpectrum::ready(SpectrumWindow window) const
{
    const Computed& computed = window == SpectrumWindow::rectangular ? rectangular_ : hann_;
    // Answers without waiting, unlike get(). A missing result counts as ready because get() then
    // returns an empty buffer at once.
    return !result_ || computed.made.load(std::memory_order_acquire);
}

std::optional<double> PlaybackChoices::duration_s() const
{
    try {
        // A text of "2.5" gives 2.5. Zero, a negative or an infinite number falls through to
        // nullopt, and so does a text that parse_float() refuses by throwing.
        const double seconds = parse_float(duration_text);
        if (std::isfinite(seconds) && seconds > 0.0)
            return seconds;
    } catch (const Error&) {
    }
    return std::nullopt;
}

std::optional<double> PlaybackChoices::end_s() const
{
    const std::optional<double> duration = duration_s();
    if (!duration)
        return std::nullopt;
    // A start of 1.5 with the duration text "2" ends at 3.5. The length of the recording is not
    // consulted, so the end may lie beyond it.
    return start_s + *duration;
}

Changes& Changes::operator|=(const Changes& other)
{
    // Merged flag by flag, so a new field of Changes has to be added here too, as well as in the
    // list at the end of open_project() and wherever it is to be detected.
    recording = recording || other.recording;
    working_signal = working_signal || other.working_signal;
    noise = noise || other.noise;
    filter = filter || other.filter;
    filtered_result = filtered_result || other.filtered_result;
    kept_designs = kept_designs || other.kept_designs;
    typed_design = typed_design || other.typed_design;
    noise_inputs = noise_inputs || other.noise_inputs;
    playback = playback || other.playback;
    spectrogram = spectrogram || other.spectrogram;
    spectrum_window = spectrum_window || other.spectrum_window;
    return *this;
}

Session::Session()
    : history_(std::make_unique<UndoHistory<WorkRecord>>()), rng_(make_random_generator())
{
}

// Defaulted here, where undo_history.h is included: deleting the history through its unique_ptr
// needs the complete type.
Session::~Session() = default;
Session::Session(Session&&) noexcept = default;

// The history is copied itself, not shared, so steps taken on the copy do not reach the original.
// progress_ is not in the list, so a copy does not take over the original's progress. rng_ is
// copied with its position: the copy would draw the same next seed as the original. A new member
// has to be added to this list by hand.
Session::Session(const Session& other)
    : state_(other.state_),
      kept_(other.kept_),
      history_(std::make_unique<UndoHistory<WorkRecord>>(*other.history_)),
      rng_(other.rng_),
      clean_power_of_(other.clean_power_of_),
      clean_power_(other.clean_power_),
      revision_(other.revision_),
      saved_revision_(other.saved_revision_),
      project_path_(other.project_path_),
      assignment_(other.assignment_)
{
}

Session Session::draft() const
{
    // The caller can run a long change on the draft while this session stays as it was, and then
    // either hand it to adopt() or drop it.
    return Session(*this);
}

void Session::adopt(Session&& draft)
{
    // The assignment below takes over the draft's progress_ along with the rest; this session has
    // to go on with its own.
    Progress* const own = progress_;
    *this = std::move(draft);
    progress_ = own;
}
Session& Session::operator=(Session&&) noexcept = default;

Outcome Session::commit(SessionState next)
{
    // Has to come before the move, which overwrites the old state. revision_ is left alone here,
    // so callers can first add flags that commit() cannot see, such as kept_designs, and then pass
    // the outcome to counted().
    const Changes changes = changes_between(state_, next);
    state_ = std::move(next);
    return Outcome::success(changes);
}

Outcome Session::counted(Outcome outcome)
{
    // One action adds one however many flags are set. An action that changed nothing, such as
    // setting a value that is already set, leaves revision_ where it was.
    if (outcome.changes.any())
        ++revision_;
    return outcome;
}

Outcome Session::load(const std::filesystem::path& path)
{
    LoadedAudio loaded;
    if (progress_ != nullptr)
        progress_->set_stage("Loading " + path.filename().string());
    // The file's size and checksum are read beside the decoding (the same
    // bytes, from the page cache by then); a load that fails or is
    // cancelled stops the reading within a MiB.
    const auto stop = std::make_shared<Progress>();
    // The thread gets its own copy of the path and a share in stop, so neither depends on this
    // function's variables.
    std::future<std::optional<RecordingCheck>> checking =
        std::async(std::launch::async, [path, stop]() -> std::optional<RecordingCheck> {
            try {
                return check_recording(path, stop.get());
            } catch (const Error&) {
                // Read once but not twice: the project then records no check.
                return std::nullopt;
            }
        });
    // Declared after checking and so destroyed before it. The destructor of a future from
    // std::async waits for its thread; cancelling first keeps an early return from waiting until
    // the whole file has been read.
    struct StopReading {
        Progress& stop;
        ~StopReading() { stop.cancel(); }
    } stop_reading{*stop};
    if (auto failed = failure_of([&] { loaded = load_audio(path, progress_); }))
        return *failed;
    // Waits for the reading to end, so after a successful load the cancel in stop_reading comes
    // too late to spoil the check.
    const std::optional<RecordingCheck> check = checking.get();
    return install_recording(path, check, std::nullopt, std::move(loaded.samples), loaded.sample_rate);
}

Outcome Session::generate(const TestSignalRequest& request)
{
    SampleBuffer samples;
    if (progress_ != nullptr)
        progress_->set_stage("Generating " + describe_test_signal(request));
    if (auto failed = failure_of([&] { samples = make_buffer(generate_test_signal(request)); }))
        return *failed;
    // A generated signal has no path and no check. Its request is stored instead, from which
    // to_project() and open_project() can make the same signal again.
    return install_recording({}, std::nullopt, request, std::move(samples), request.sample_rate);
}

Outcome Session::install_recording(const std::filesystem::path& path, const std::optional<RecordingCheck>& check,
                                   const std::optional<TestSignalRequest>& generated,
                                   SampleBuffer samples, int sample_rate)
{
    // Starting from the present state carries the applied design, the typed texts and the noise
    // inputs over to the new recording. What was computed from the old one is cleared below.
    SessionState next = state_;
    next.recording_path = path;
    next.recording_check = check;
    next.generated_recording = generated;
    next.sample_rate = sample_rate;
    // Without noise, the clean and the working signal share one buffer.
    next.clean_recording = samples;
    next.working_signal = std::move(samples);
    next.filtered_audio.reset();
    next.output_scale.reset();
    next.has_noise = false;
    next.noise_info.clear();
    next.noise_seed.reset();
    next.playback.start_s = 0.0;
    Outcome outcome = commit(std::move(next));
    // The kept designs survive a change of recording, but their results do not. This has to follow
    // commit(), because the new signal is read from state_.
    recompute_kept_results(outcome.changes);
    // No step: undo does not bring back the noise or the result of the
    // recording before, and a step that only added noise or a result to it
    // goes with them.
    history_->replace_present(work_record(), [](const WorkRecord& a, const WorkRecord& b) {
        // The filtered flag is left out of the comparison, so two records that differ just in
        // having a result count as equal.
        return a.applied == b.applied && a.noise == b.noise && a.kept == b.kept;
    });
    return counted(outcome);
}

struct Session::NoisyDraw {
    SampleBuffer signal;
    std::string info;
};

Session::NoisyDraw Session::draw_noise(const NoiseSettings& settings, std::uint64_t seed)
{
    const double power = clean_power();
    // Checked before the noise is drawn, so a level that cannot be computed is refused without the
    // long work.
    check_noise_level(settings, power);
    // A generator made afresh from the seed, independent of rng_: the same settings and seed on
    // the same clean recording repeat the same noise. Undo, redo and open_project() depend on
    // this.
    std::mt19937_64 seeded(seed);
    name_stage(progress_, "Adding noise to", state_.clean_recording, state_.sample_rate);
    // The noise goes onto the clean recording, not the working signal, so adding noise twice
    // replaces the first noise instead of piling up.
    NoiseResult noisy = sorvane::add_noise(*state_.clean_recording, power, settings, seeded, progress_);
    return {make_buffer(std::move(noisy.samples)), std::move(noisy.info)};
}

Outcome Session::add_noise(const NoiseSettings& settings, std::optional<std::uint64_t> seed)
{
    if (!state_.clean_recording)
        return Outcome::warn("Please load an audio file first.");

    // Without a seed one is drawn from the session's generator, so that each
    // press gives different noise and yet every noisy state can be drawn
    // again from its stored seed (a saved project repeats it exactly). The
    // generator advances even when the level is refused.
    const std::uint64_t used_seed = seed ? *seed : rng_();
    NoisyDraw noisy;
    if (auto failed = failure_of([&] { noisy = draw_noise(settings, used_seed); }))
        return *failed;

    SessionState next = state_;
    next.working_signal = std::move(noisy.signal);
    // The result belonged to the old working signal. The applied design stays, without a result
    // until it is applied again.
    next.filtered_audio.reset();
    next.output_scale.reset();
    next.has_noise = true;
    next.noise_info = std::move(noisy.info);
    next.noise_settings = settings;
    next.noise_seed = used_seed;
    Outcome outcome = commit(std::move(next));
    recompute_kept_results(outcome.changes);
    // Comes after commit(), because work_record() reads the new state and the noise text was moved
    // into it.
    record_step("add noise (" + state_.noise_info + ")");
    return counted(outcome);
}

Outcome Session::add_noise_from_inputs(std::optional<std::uint64_t> seed)
{
    // Tested here as well as in add_noise(), so a missing recording is reported before an
    // unreadable level is.
    if (!state_.clean_recording)
        return Outcome::warn("Please load an audio file first.");
    NoiseSettings settings;
    settings.mode = state_.noise_inputs.mode;
    if (auto failed = failure_of([&] { settings.level_db = parse_float(state_.noise_inputs.level_text()); }))
        return *failed;
    return add_noise(settings, seed);
}

double Session::clean_power()
{
    // The power is remembered for one buffer. The buffer is held weakly, so the cache does not
    // keep an old recording in memory, and a newly loaded recording compares as different and is
    // measured again. A clean recording has to be present, since it is dereferenced.
    if (clean_power_of_.lock() != state_.clean_recording) {
        clean_power_ = mean_power(*state_.clean_recording);
        clean_power_of_ = state_.clean_recording;
    }
    return clean_power_;
}

Outcome Session::reset_to_original()
{
    if (!state_.clean_recording)
        return Outcome::warn("No original audio to reset to.");

    SessionState next = state_;
    // Buffers are immutable, so sharing the clean one is the copy.
    next.working_signal = state_.clean_recording;
    next.filtered_audio.reset();
    next.output_scale.reset();
    // noise_settings keeps its last value; has_noise and the empty seed are what say that no noise
    // is in the signal.
    next.has_noise = false;
    next.noise_info.clear();
    next.noise_seed.reset();
    Outcome outcome = commit(std::move(next));
    recompute_kept_results(outcome.changes);
    record_step("reset to original");
    return counted(outcome);
}

Outcome Session::apply_filter(const FilterDesign& design)
{
    if (!state_.working_signal || !state_.sample_rate)
        return Outcome::warn("Please load an audio file first.");

    SessionState next;
    name_stage(progress_, "Filtering", state_.working_signal, state_.sample_rate);
    if (auto failed = failure_of([&] { next = with_design_applied(state_, design, progress_); }))
        return *failed;
    // The kept designs need no new computation here, because the working signal stays the same.
    Outcome outcome = commit(std::move(next));
    record_step("apply filter");
    return counted(outcome);
}

Outcome Session::apply_typed_design()
{
    return apply_filter(state_.typed_design);
}

Outcome Session::load_preset(std::string_view key, const FilterDesign& current)
{
    // Checked before the boxes are touched, so an unknown key leaves typed_design as it was.
    if (!find_preset(key))
        return Outcome::fail("unknown preset '" + std::string(key) + "'");
    // One change: the texts in the boxes, then the preset over them.
    const FilterDesign before = state_.typed_design;
    // Remembered because the inner load_preset() may count a change of its own.
    const std::uint64_t revision = revision_;
    state_.typed_design = current;
    Outcome outcome = load_preset(key);
    // The inner call compares with current, which is already in place, and can miss a difference
    // from the texts before. If the numerator was "1", current has "2" and the preset also sets
    // "2", the inner call sees no new text, while this line reports the change.
    outcome.changes.typed_design = state_.typed_design != before;
    // Going back to the old number makes the whole press count once: revision 7 becomes 8, where
    // the inner and the outer count together would make it 9.
    revision_ = revision;
    return counted(outcome);
}

Outcome Session::load_preset(std::string_view key)
{
    const Preset* preset = find_preset(key);
    if (!preset)
        return Outcome::fail("unknown preset '" + std::string(key) + "'");

    // Starting from the typed design keeps its design frequency text; the preset supplies the
    // numerator and the denominator.
    FilterDesign design = state_.typed_design;
    design.numerator_text = std::string(preset->numerator);
    design.denominator_text = std::string(preset->denominator);
    // With nothing to filter, the preset just fills the boxes. No undo step is recorded, because a
    // WorkRecord does not hold typed texts.
    if (!has_recording()) {
        SessionState next = state_;
        next.typed_design = design;
        return counted(commit(std::move(next)));
    }

    SessionState next;
    name_stage(progress_, "Filtering", state_.working_signal, state_.sample_rate);
    if (auto failed = failure_of([&] { next = with_design_applied(state_, design, progress_); })) {
        // The boxes keep the preset's texts, as after typing them; H and
        // the result stay those of the last successful application.
        Outcome refused = *failed;
        // Compared before the next line moves the design into the state. The outcome is a failure
        // that still carries a change, so views refresh the boxes and revision_ moves on if the
        // texts differ.
        refused.changes.typed_design = design != state_.typed_design;
        state_.typed_design = std::move(design);
        return counted(refused);
    }
    Outcome outcome = commit(std::move(next));
    record_step("load preset " + preset_name(*preset));
    return counted(outcome);
}

Outcome Session::edit_design(const FilterDesign& typed)
{
    // This method and the setters below change choices that a WorkRecord does not hold. They are
    // therefore counted in revision_ but record no undo step.
    SessionState next = state_;
    next.typed_design = typed;
    return counted(commit(std::move(next)));
}

Outcome Session::set_noise_inputs(const NoiseInputs& inputs)
{
    SessionState next = state_;
    next.noise_inputs = inputs;
    return counted(commit(std::move(next)));
}

Outcome Session::set_playback(const PlaybackChoices& playback)
{
    // The start has to be a usable number, while the duration stays text as typed and is judged
    // when duration_s() reads it.
    if (!std::isfinite(playback.start_s) || playback.start_s < 0.0)
        return Outcome::fail("the playback start must be a number of seconds from 0 on");
    SessionState next = state_;
    next.playback = playback;
    return counted(commit(std::move(next)));
}

Outcome Session::set_spectrogram(const SpectrogramChoices& choices)
{
    if (auto failed = failure_of([&] { check_spectrogram_choices(choices); }))
        return *failed;
    SessionState next = state_;
    next.spectrogram = choices;
    return counted(commit(std::move(next)));
}

Outcome Session::set_spectrum_window(SpectrumWindow window)
{
    SessionState next = state_;
    next.spectrum_window = window;
    return counted(commit(std::move(next)));
}

Outcome Session::set_segment(double start_s, double end_s)
{
    if (!std::isfinite(start_s) || !std::isfinite(end_s) || start_s < 0.0 || end_s <= start_s)
        return Outcome::fail("a segment runs from a start of 0 s or later to a later end");
    PlaybackChoices playback = state_.playback;
    playback.start_s = start_s;
    // A segment from 1.25 s to 2.5 s gives "1.250". One of 0.0002 s rounds to "0.000", which
    // duration_s() would treat as no duration, so it is lengthened below.
    playback.duration_text = fixed(end_s - start_s, 3);
    if (playback.duration_text == "0.000")
        playback.duration_text = "0.001";   // the shortest segment the entry shows
    return set_playback(playback);
}

bool Session::design_edited() const
{
    return state_.typed_design != state_.applied_design;
}

void Session::recompute_kept_results(Changes& changes)
{
    // A kept result depends on its design and the working signal, so it stays valid as long as
    // that signal is the same buffer.
    if (kept_.empty() || !changes.working_signal)
        return;
    changes.kept_designs = true;
    // Replaced in place, so the order, names and colours stay and indexes into the list remain
    // valid.
    for (KeptDesign& kept : kept_)
        kept = make_kept(std::move(kept.name), kept.colour, kept.design, state_.working_signal, *state_.sample_rate,
                         progress_);
}

Outcome Session::keep_design(const FilterDesign& design, std::string_view name)
{
    if (!state_.working_signal || !state_.sample_rate)
        return Outcome::warn("Please load an audio file first.");
    if (kept_.size() >= max_kept_designs)
        return Outcome::warn("At most " + std::to_string(max_kept_designs) +
                             " designs can be kept; remove one first.");

    // An omitted name gets the first free one. A name that was given but trims to nothing does
    // not: it stays empty and is refused by name_problem().
    std::string kept_name = name.empty() ? first_free_name(kept_) : std::string(trim(name));
    // Done before the filtering, so a clash of names costs no computation.
    if (auto problem = name_problem(kept_, kept_name, kept_.size()))
        return Outcome::fail(*problem);

    BuiltDesign built;
    name_stage(progress_, "Filtering", state_.working_signal, state_.sample_rate,
               " for the kept design " + kept_name);
    // Unlike in make_kept(), a design that fails here is not kept at all; kept_ has not been
    // touched yet.
    if (auto failed = failure_of(
            [&] { built = build_design(design, *state_.working_signal, *state_.sample_rate, progress_); }))
        return *failed;

    KeptDesign kept;
    kept.name = std::move(kept_name);
    kept.colour = first_free_colour(kept_);
    kept.design = design;
    kept.filter = std::move(built.filter);
    kept.design_freq_hz = built.design_freq_hz;
    kept.spectrum = std::make_shared<const ResultSpectrum>(built.filtered);
    kept.filtered_audio = std::move(built.filtered);
    kept.output_scale = built.output_scale;
    // Built while kept still has its name; the next line moves it away.
    const std::string what = "keep design " + in_quotes(kept.name);
    kept_.push_back(std::move(kept));
    record_step(what);
    return counted(Outcome::success(Changes{.kept_designs = true}));
}

Outcome Session::restore_design(std::size_t index)
{
    // at() throws std::out_of_range for an index past the end.
    const KeptDesign& kept = kept_.at(index);
    // A design whose result could not be computed on the present signal has nothing to restore;
    // the reason stored by make_kept() is given instead.
    if (!kept.filtered_audio)
        return Outcome::fail(kept.error);

    SessionState next = state_;
    next.current_filter = kept.filter;
    next.applied_design = kept.design;
    next.typed_design = kept.design;
    next.design_freq_hz = kept.design_freq_hz;
    // No filtering is needed: the kept results are computed again whenever the working signal is
    // replaced, so this buffer belongs to the present signal.
    next.filtered_audio = kept.filtered_audio;
    next.output_scale = kept.output_scale;
    const std::string what = "restore design " + in_quotes(kept.name);
    Outcome outcome = commit(std::move(next));
    record_step(what);
    return counted(outcome);
}

Outcome Session::rename_design(std::size_t index, std::string_view name)
{
    KeptDesign& kept = kept_.at(index);
    const std::string_view new_name = trim(name);
    if (auto problem = name_problem(kept_, new_name, index))
        return Outcome::fail(*problem);
    // Compared after trimming, so entering the same name again adds no undo step and does not move
    // revision_.
    if (kept.name == new_name)
        return Outcome::success({});

    // Has to be built before the next line overwrites the old name.
    const std::string what = "rename design " + in_quotes(kept.name) + " to " + in_quotes(new_name);
    kept.name = std::string(new_name);
    record_step(what);
    return counted(Outcome::success(Changes{.kept_designs = true}));
}

Outcome Session::remove_design(std::size_t index)
{
    if (index >= kept_.size())
        throw std::out_of_range("Session::remove_design: no kept design " + std::to_string(index));
    const std::string what = "remove design " + in_quotes(kept_[index].name);
    // The designs after this one move down by one place, so a caller has to look up their indexes
    // again.
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(index));
    record_step(what);
    return counted(Outcome::success(Changes{.kept_designs = true}));
}

Project Session::to_project() const
{
    Project project;
    // Either the request or the path is stored, not both; open_project() generates the signal when
    // it finds a request and loads the file otherwise.
    if (state_.generated_recording) {
        project.generated_recording = state_.generated_recording;
    } else if (has_recording()) {
        // Made absolute so that the path does not depend on the working directory.
        project.recording_path = std::filesystem::absolute(state_.recording_path);
        // The recording the work was done on, as it was loaded.
        project.recording_check = state_.recording_check;
    }
    project.design = state_.typed_design;
    // Without a current filter, applied_design is just an empty value. Leaving the project's field
    // unset then says that no design was applied.
    if (state_.current_filter)
        project.applied_design = state_.applied_design;
    project.design_filtered = static_cast<bool>(state_.filtered_audio);
    // The settings and the seed are enough, as the same noise can be drawn from them again; no
    // samples are saved.
    if (state_.has_noise)
        project.noise = ProjectNoise{state_.noise_settings, state_.noise_seed};
    project.noise_inputs = state_.noise_inputs;
    for (const KeptDesign& kept : kept_)
        project.kept_designs.push_back(ProjectKeptDesign{kept.name, kept.design, kept.colour});
    project.playback = state_.playback;
    project.spectrogram = state_.spectrogram;
    project.spectrum_window = state_.spectrum_window;
    if (assignment_ && !assignment_->hand_in.student_id.empty())
        project.hand_in = assignment_->hand_in;
    return project;
}

void Session::set_student_id(std::string student_id)
{
    if (assignment_)
        assignment_->hand_in.student_id = std::move(student_id);
}

Outcome Session::open_project(const Project& project, const std::filesystem::path& project_path)
{
    // Every step runs on a scratch session through the ordinary changes, so
    // an opened project is exactly what the same actions in the window give.
    Session next;
    // The loading and filtering below then report to the progress of this session.
    next.progress_ = progress_;
    if (project.recording_path.empty() && !project.generated_recording) {
        if (!project.kept_designs.empty())
            return Outcome::fail("the project keeps designs but names no recording to apply them to");
    } else {
        Outcome step = project.generated_recording ? next.generate(*project.generated_recording)
                                                   : next.load(project.recording_path);
        if (!step.ok() && project.generated_recording)
            return Outcome::fail("the project's test signal could not be generated: " + step.message);
        if (!step.ok()) {
            // Moved or deleted since the project was saved: say where it
            // was expected, which the project file alone does not show.
            std::error_code ec;
            // symlink_status() does not follow a link, so a link whose target is missing is not
            // reported as gone. With ec it does not throw when the path cannot be examined.
            const bool gone = std::filesystem::symlink_status(project.recording_path, ec).type() ==
                              std::filesystem::file_type::not_found;
            return Outcome::fail("the project's recording could not be loaded: " + step.message +
                                 (gone ? "; the project expects it at '" + project.recording_path.string() +
                                             "': put it back there, or open the recording and save the project again"
                                       : std::string()));
        }
        // The order of the window's actions that leads to this state: a
        // design applied before the noise was added or removed has no result.
        const bool apply_first = project.applied_design && !project.design_filtered;
        // The result computed here is temporary. add_noise() clears it, or reset_to_original()
        // does when the project has no noise, which leaves the design applied without a result, as
        // it was saved.
        if (apply_first) {
            step = next.apply_filter(*project.applied_design);
            if (!step.ok())
                return Outcome::fail("the project's design could not be applied: " + step.message);
        }
        if (project.noise) {
            step = next.add_noise(project.noise->settings, project.noise->seed);
            if (!step.ok())
                return Outcome::fail("the project's noise could not be added: " + step.message);
        } else if (apply_first) {
            step = next.reset_to_original();
        }
        // Comes after the noise, so the designs are filtered once, on the final working signal.
        // Too many designs or a repeated name are refused here by the checks of keep_design().
        for (const ProjectKeptDesign& kept : project.kept_designs) {
            step = next.keep_design(kept.design, kept.name);
            if (!step.ok())
                return Outcome::fail("the kept design '" + kept.name + "' could not be restored: " +
                                     step.message);
        }
        // Comes after the noise too, because add_noise() would clear the result again.
        if (project.design_filtered) {
            step = next.apply_filter(*project.applied_design);
            if (!step.ok())
                return Outcome::fail("the project's design could not be applied: " + step.message);
        }
        // The colours as saved, where they are one of a kind.
        std::vector<std::size_t> colours;
        for (const ProjectKeptDesign& kept : project.kept_designs) {
            // Stops at the first missing, too large or repeated colour, which leaves the list
            // short. Saved colours 2, 0, 2 give two entries for three designs, so the size test
            // below fails and the colours given by keep_design(), 0, 1 and 2, stay.
            if (!kept.colour || *kept.colour >= max_kept_designs ||
                std::find(colours.begin(), colours.end(), *kept.colour) != colours.end())
                break;
            colours.push_back(*kept.colour);
        }
        if (colours.size() == next.kept_.size()) {
            for (std::size_t i = 0; i < colours.size(); ++i)
                next.kept_[i].colour = colours[i];
        }
    }
    // Has to follow the steps above, since apply_filter() also writes the applied design into
    // typed_design, while the saved texts may differ from it.
    next.state_.typed_design = project.design;
    next.state_.noise_inputs = project.noise_inputs;
    // The choices are written straight into the state here, so the test of set_playback() has to
    // be repeated.
    if (!std::isfinite(project.playback.start_s) || project.playback.start_s < 0.0)
        return Outcome::fail("the project's playback start must be a number of seconds from 0 on");
    next.state_.playback = project.playback;
    if (auto failed = failure_of([&] { check_spectrogram_choices(project.spectrogram); }))
        return Outcome::fail("the project's spectrogram settings cannot be used: " + failed->message);
    next.state_.spectrogram = project.spectrogram;
    next.state_.spectrum_window = project.spectrum_window;

    // Up to here a failure returns with this session's document unchanged. The scratch session's
    // generator and power cache are not taken over; clean_power() notices the new buffer and
    // measures it.
    state_ = std::move(next.state_);
    kept_ = std::move(next.kept_);
    if (project.hand_in) {
        // When the project is for the assignment already open, the path of the assignment's file
        // is kept; for another assignment it starts empty. A project without a hand_in leaves
        // assignment_ as it is.
        const bool same = assignment_ && assignment_->hand_in.assignment_id == project.hand_in->assignment_id;
        assignment_ = AssignmentWork{same ? assignment_->file : std::filesystem::path(), *project.hand_in};
    }
    // The opened work becomes the starting point of the history. The steps taken above were
    // recorded in the scratch session's own history and disappear with it.
    history_->reset(work_record());
    // Moved on first and marked as saved next, so the opened project has no unsaved changes, yet
    // its number differs from the one before.
    ++revision_;
    saved_revision_ = revision_;
    project_path_ = project_path;
    return Outcome::success(Changes{.recording = true,
                                    .working_signal = true,
                                    .noise = true,
                                    .filter = true,
                                    .filtered_result = true,
                                    .kept_designs = true,
                                    .typed_design = true,
                                    .noise_inputs = true,
                                    .playback = true,
                                    .spectrogram = true,
                                    .spectrum_window = true});
}

Outcome Session::save_project(const std::filesystem::path& path)
{
    // A failed write returns before mark_saved(), so the project path and the saved revision stay
    // those of the last good save.
    if (auto failed = failure_of([&] { write_project(path, to_project()); }))
        return *failed;
    mark_saved(path);
    return Outcome::success({});
}

void Session::mark_saved(const std::filesystem::path& project_path)
{
    saved_revision_ = revision_;
    project_path_ = project_path;
}

// Unlike mark_saved(), this names the project file without claiming that the file holds the
// present work. The two revision numbers stay different until the next save or opened project.
void Session::mark_restored(const std::filesystem::path& project_path)
{
    // No revision ever reaches this one.
    saved_revision_ = std::numeric_limits<std::uint64_t>::max();
    project_path_ = project_path;
}

WorkRecord Session::work_record() const
{
    // Collects what is needed to compute the work again, without samples, so a long history takes
    // little memory.
    WorkRecord record;
    if (state_.current_filter)
        record.applied = state_.applied_design;
    record.filtered = static_cast<bool>(state_.filtered_audio);
    if (state_.has_noise && state_.noise_seed)
        record.noise = WorkRecord::Noise{state_.noise_settings, *state_.noise_seed};
    for (const KeptDesign& kept : kept_)
        record.kept.push_back({kept.name, kept.colour, kept.design});
    return record;
}

void Session::record_step(std::string what)
{
    // Records the work as it is after the step, so callers have to change state_ and kept_ first.
    history_->push(work_record(), std::move(what));
}

bool Session::can_undo() const
{
    return history_->can_undo();
}

bool Session::can_redo() const
{
    return history_->can_redo();
}

std::string Session::undo_description() const
{
    return can_undo() ? "Undo " + history_->undo_name() : std::string();
}

std::string Session::redo_description() const
{
    return can_redo() ? "Redo " + history_->redo_name() : std::string();
}

Outcome Session::undo()
{
    return step_history(false);
}

Outcome Session::redo()
{
    return step_history(true);
}

void Session::restore_record(const WorkRecord& record, SessionState& next, std::vector<KeptDesign>& kept)
{
    // A record of noise or of a result only exists with a recording loaded,
    // and there is no way to unload one.
    next = state_;
    // work_record() puts the present work into the same form for comparison. When the noise is
    // equal, or absent on both sides, next keeps the very same signal buffer and the results made
    // from it can be reused below.
    if (record.noise != work_record().noise) {
        if (record.noise) {
            NoisyDraw noisy = draw_noise(record.noise->settings, record.noise->seed);
            next.working_signal = std::move(noisy.signal);
            next.has_noise = true;
            next.noise_info = std::move(noisy.info);
            next.noise_settings = record.noise->settings;
            next.noise_seed = record.noise->seed;
        } else {
            // Sharing the clean buffer needs no computation, but the signal still counts as
            // changed, so the results on it are made again.
            next.working_signal = state_.clean_recording;
            next.has_noise = false;
            next.noise_info.clear();
            next.noise_seed.reset();
        }
    }
    const bool same_signal = next.working_signal == state_.working_signal;

    if (!record.applied) {
        next.current_filter.reset();
        next.applied_design = FilterDesign{};
        next.filtered_audio.reset();
        next.output_scale.reset();
    } else if (record.filtered) {
        // Undoing a rename, for instance, changes neither the signal nor the applied design. The
        // result copied from state_ into next is then right already, and nothing is filtered.
        const bool same_result = same_signal && state_.current_filter && state_.filtered_audio &&
                                 state_.applied_design == *record.applied;
        if (!same_result) {
            name_stage(progress_, "Filtering", next.working_signal, next.sample_rate);
            SessionState applied = with_design_applied(next, *record.applied, progress_);
            // with_design_applied() has just overwritten the typed texts. They are put back here,
            // and the test after these branches decides whether they should change.
            applied.typed_design = state_.typed_design;
            next = std::move(applied);
        }
    } else {
        // The record has a design without a result, as after adding noise to a filtered recording.
        // H(s) and its frequency are then enough, and parse_design() gives both without filtering.
        if (!state_.current_filter || state_.applied_design != *record.applied) {
            BuiltDesign built = parse_design(*record.applied, *next.sample_rate);
            next.current_filter = std::move(built.filter);
            next.applied_design = *record.applied;
            next.design_freq_hz = built.design_freq_hz;
        }
        next.filtered_audio.reset();
        next.output_scale.reset();
    }
    // The boxes follow when the step changes which design is applied. Otherwise, texts typed but
    // not yet applied survive, for example when a noise step is undone.
    if (record.applied && (!state_.current_filter || state_.applied_design != *record.applied))
        next.typed_design = *record.applied;

    kept.clear();
    for (const WorkRecord::Kept& entry : record.kept) {
        // Matched by design rather than by name, so undoing a rename finds the same texts and just
        // puts the old name and colour back on the finished result.
        const auto present = std::find_if(kept_.begin(), kept_.end(),
                                          [&](const KeptDesign& k) { return k.design == entry.design; });
        if (same_signal && present != kept_.end()) {
            KeptDesign reused = *present;
            reused.name = entry.name;
            reused.colour = entry.colour;
            kept.push_back(std::move(reused));
        } else {
            // Reached when a removed design comes back or the signal has changed. A result that
            // cannot be computed is stored in the design as its error.
            kept.push_back(
                make_kept(entry.name, entry.colour, entry.design, next.working_signal, *next.sample_rate, progress_));
        }
    }
}

Outcome Session::step_history(bool forward)
{
    if (forward ? !can_redo() : !can_undo())
        return Outcome::warn(forward ? "Nothing to redo." : "Nothing to undo.");
    // A copy, because the record is still needed after the history has moved.
    const WorkRecord record = *(forward ? history_->peek_redo() : history_->peek_undo());

    // The step is computed first and taken only when every result it needs
    // was computed.
    SessionState next;
    std::vector<KeptDesign> kept;
    // Fills next and kept instead of the members, so after a failure both the document and the
    // position in the history are where they were, and the step can be tried again.
    if (auto failed = failure_of([&] { restore_record(record, next, kept); }))
        return *failed;
    (void)(forward ? history_->redo() : history_->undo());

    // Worked out while state_ and kept_ still hold the old work. The second part covers lists that
    // are equal but whose results were computed again on another signal.
    const bool kept_changed = work_record().kept != record.kept ||
                              (!record.kept.empty() && next.working_signal != state_.working_signal);
    Outcome outcome = commit(std::move(next));
    kept_ = std::move(kept);
    // Added by hand, because commit() compares session states and does not see the kept designs;
    // counted() then includes the flag.
    outcome.changes.kept_designs = kept_changed;
    return counted(outcome);
}

}  // namespace sorvane
