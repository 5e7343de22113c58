#pragma once

#include "media/noise.h"
#include "base/progress.h"
#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"
#include "dsp/spectrogram.h"
#include "media/test_signals.h"
#include "dsp/spectrum.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

struct Project;  // session/project.h
template <typename Record>
class UndoHistory;  // session/undo_history.h

// What a change touched, so that each view redraws only what it shows.
//  recording:       a new file was loaded (path, sample rate and clean copy;
//                   the Bode plot and the report are drawn for the rate)
//  working_signal:  the working signal was replaced (load, noise, reset)
//  noise:           the present noise changed (has_noise, noise_info, its
//                   settings or seed)
//  filter:          current_filter, the texts it was applied from or its
//                   design frequency
//  filtered_result: filtered_audio was replaced or cleared
//  kept_designs:    a design was kept, renamed or removed, or the kept
//                   designs' results were recomputed
//  typed_design:    the texts in the coefficient boxes and the
//                   design-frequency entry, applied or not
//  noise_inputs:    the noise group's mode and typed levels
//  playback:        the playback start, duration, loop or match-loudness
//                   choice
//  spectrogram:     the spectrogram's transform, look or panes
//  spectrum_window: the window the spectra are taken through
struct Changes {
    bool recording = false;
    bool working_signal = false;
    bool noise = false;
    bool filter = false;
    bool filtered_result = false;
    bool kept_designs = false;
    bool typed_design = false;
    bool noise_inputs = false;
    bool playback = false;
    bool spectrogram = false;
    bool spectrum_window = false;

    [[nodiscard]] bool any() const
    {
        return recording || working_signal || noise || filter || filtered_result || kept_designs || typed_design ||
               noise_inputs || playback || spectrogram || spectrum_window;
    }
    Changes& operator|=(const Changes& other);
    friend bool operator==(const Changes&, const Changes&) = default;
};

// The texts a filter is made from, exactly as typed into the coefficient
// boxes and the design-frequency entry.
struct FilterDesign {
    std::string numerator_text = "[1]";
    std::string denominator_text = "[1, 1]";
    std::string design_freq_text = "1.0";
    friend bool operator==(const FilterDesign&, const FilterDesign&) = default;
};

// What the noise group holds: the selected mode and the level typed for
// each mode, as typed (a hidden mode keeps its level for when it comes
// back). They are read when noise is added; the noise that is there has
// its own settings in SessionState::noise_settings.
struct NoiseInputs {
    NoiseMode mode = NoiseMode::snr;
    std::string snr_db_text = "20.0";
    std::string amplitude_db_text = "-40.0";

    // The level text of the selected mode.
    [[nodiscard]] const std::string& level_text() const
    {
        return mode == NoiseMode::snr ? snr_db_text : amplitude_db_text;
    }
    friend bool operator==(const NoiseInputs&, const NoiseInputs&) = default;
};

// How the student listens: where a playback starts, for how long, and the
// two toggles. A segment chosen on the waveform is a start and a duration:
// 2.0 to 2.3 s is start_s = 2.0 with the duration "0.300".
struct PlaybackChoices {
    double start_s = 0.0;                // seconds from the recording's start; finite, >= 0
    std::string duration_text = "5.0";   // the duration entry, as typed (read when a playback starts)
    bool loop = false;
    bool match_loudness = false;

    // The duration as a number of seconds, when the text is one and is
    // greater than 0.
    [[nodiscard]] std::optional<double> duration_s() const;
    // start_s + duration_s(): the end of the segment.
    [[nodiscard]] std::optional<double> end_s() const;
    friend bool operator==(const PlaybackChoices&, const PlaybackChoices&) = default;
};

// Which signals the spectrogram shows: the clean recording, the working
// signal and the filtered result stacked, or one of them. Named "all",
// "clean", "working", "filtered".
enum class SpectrogramPanes { all, clean, working, filtered };
[[nodiscard]] std::string_view spectrogram_panes_name(SpectrogramPanes panes);
[[nodiscard]] std::optional<SpectrogramPanes> spectrogram_panes_from_name(std::string_view name);

// How the student looks at the spectrogram: the transform (window, size,
// overlap, scaling), the frequency axis, the colours, the range of levels
// coloured (dB below the loudest) and the panes shown.
struct SpectrogramChoices {
    SpectrogramSettings settings;
    FrequencyScale scale = FrequencyScale::linear;
    SpectrogramColours colours = SpectrogramColours::perceptual;
    double db_range = 100.0;   // min_db_range .. max_db_range
    SpectrogramPanes panes = SpectrogramPanes::all;
    friend bool operator==(const SpectrogramChoices&, const SpectrogramChoices&) = default;

    static constexpr double min_db_range = 20.0;
    static constexpr double max_db_range = 200.0;
};

// Throws sorvane::Error naming the setting and its bounds
// (check_spectrogram_settings, a dB range outside min_db_range ..
// max_db_range or not a number).
void check_spectrogram_choices(const SpectrogramChoices& choices);

// The size of the recording and a hash of its bytes, taken when it is loaded
// and written into every project saved of the work on it, so that opening
// the project can tell when the recording has changed since.
// The hash is 64-bit FNV-1a (offset basis 0xcbf29ce484222325, prime
// 0x100000001b3), written as 16 lower-case hexadecimal digits: fast and
// simple, meant to notice an edited file, not to resist a forged one.
struct RecordingCheck {
    std::uintmax_t size_bytes = 0;
    std::uint64_t fnv1a_64 = 0;
    friend bool operator==(const RecordingCheck&, const RecordingCheck&) = default;
};

// The application state record: everything the student made except the
// kept designs (Session::kept_designs). Buffers are immutable and shared; a
// null buffer is an absent one. Invariants, kept by Session and nowhere
// else:
//  - working_signal, clean_recording and sample_rate are all present or all
//    absent, and the two buffers have the same length;
//  - has_noise is false => working_signal is clean_recording (the same
//    buffer), noise_info is empty and noise_seed absent;
//  - has_noise => working_signal is clean_recording plus one draw of noise
//    with noise_settings drawn from noise_seed, peak-limited;
//  - filtered_audio, when present, was computed from the present
//    working_signal with current_filter at design_freq_hz (strictly between
//    0 and sample_rate / 2), and has its length; output_scale is present
//    exactly when filtered_audio is;
//  - current_filter, when present, was parsed from applied_design; without
//    it applied_design holds the start texts (FilterDesign{});
//  - playback.start_s is finite and >= 0; 0 after every load;
//  - generated_recording present => recording_path is empty and
//    clean_recording is generate_test_signal of it.
struct SessionState {
    std::filesystem::path recording_path;   // as loaded; empty before the first load and for a generated one
    // The size and checksum of that file as it was loaded (absent when it
    // could not be read again for them): a project records them, so that
    // opening it can tell whether the recording changed since.
    std::optional<RecordingCheck> recording_check;
    // The test signal the recording was generated from ("Generate…"),
    // absent for a recording loaded from a file.
    std::optional<TestSignalRequest> generated_recording;
    SampleBuffer working_signal;            // the recording, with noise while has_noise
    SampleBuffer clean_recording;           // the loaded recording, normalised, never noisy
    SampleBuffer filtered_audio;            // the last successful filter application
    std::optional<int> sample_rate;

    std::optional<AnalogFilter> current_filter;
    FilterDesign applied_design;            // the texts current_filter was applied from
    double design_freq_hz = 1.0;            // the pre-warp frequency filtered_audio was made with
    // The factor the peak scaling multiplied the filter's output by to make
    // filtered_audio (0.95 / peak; 1 for silence); present exactly when
    // filtered_audio is.
    std::optional<double> output_scale;
    FilterDesign typed_design;              // the texts in the boxes, applied or not

    bool has_noise = false;
    std::string noise_info;                 // "SNR: 20.0 dB", ...; empty without noise
    NoiseSettings noise_settings;           // the settings of the present noise
    std::optional<std::uint64_t> noise_seed;  // the seed of the present noise; present exactly while has_noise
    NoiseInputs noise_inputs;               // what the noise group holds

    PlaybackChoices playback;
    SpectrogramChoices spectrogram;
    // The window the spectrum tab takes every spectrum through (the working
    // signal's, the result's and the kept designs'): Hann unless the student
    // chooses Rectangular to see leakage.
    SpectrumWindow spectrum_window = default_spectrum_window;
};

// What makes saved work a hand-in: the assignment it was made for (its id
// and the SHA-256 of the assignment file) and the student who made it.
struct HandIn {
    std::string assignment_id;
    std::string assignment_sha256;
    std::string student_id;
    friend bool operator==(const HandIn&, const HandIn&) = default;
};

// The assignment the student works on: its file (empty when the work came
// from a hand-in and the assignment has not been opened since) and the
// hand-in it makes.
struct AssignmentWork {
    std::filesystem::path file;
    HandIn hand_in;
    friend bool operator==(const AssignmentWork&, const AssignmentWork&) = default;
};

// At most this many designs are kept side by side.
inline constexpr std::size_t max_kept_designs = 8;

// The magnitude spectrum of one result, spectrum_db of its samples through
// a window, computed the first time it is asked for through that window (a
// design kept while the spectrum is not shown costs no transform) and then
// kept with the result. Safe to ask from several threads at once; copies
// share the one spectrum of each window.
class ResultSpectrum {
public:
    explicit ResultSpectrum(SampleBuffer result) : result_(std::move(result)) {}
    // Null for a null result. Throws std::bad_alloc when there is no memory
    // for it (and computes it again at the next call).
    [[nodiscard]] SampleBuffer get(SpectrumWindow window = default_spectrum_window) const;
    // Whether get(window) has made its spectrum (or there is no result):
    // a view can tell whether asking would take a transform.
    [[nodiscard]] bool ready(SpectrumWindow window) const;

private:
    struct Computed {
        std::once_flag once;
        SampleBuffer spectrum;
        std::atomic<bool> made{false};
    };
    SampleBuffer result_;
    mutable Computed hann_;
    mutable Computed rectangular_;
};

// A design kept for comparison: its name (shown in the legends), its colour
// on the plots, its texts, the H(s) parsed from them and its own result on
// the present working signal with that result's magnitude spectrum, both
// recomputed whenever the working signal changes. When the result cannot be
// computed for the present recording (a design frequency beyond the new
// sample rate's half, an H that overflows on it), filtered_audio and
// spectrum_db() are null and `error` says why; the design stays kept.
struct KeptDesign {
    std::string name;
    // Which of the kept designs' colours it is drawn in (0 to
    // max_kept_designs - 1): the lowest one free when it was kept, its own
    // for as long as it is kept, whatever is removed around it.
    std::size_t colour = 0;
    FilterDesign design;
    AnalogFilter filter;
    double design_freq_hz = 0.0;   // as read for the present sample rate; 0 with an error
    SampleBuffer filtered_audio;
    // spectrum_db of filtered_audio (bin k at k * sample_rate / n Hz, n the
    // length of the working signal), computed when first asked for.
    std::shared_ptr<const ResultSpectrum> spectrum;
    [[nodiscard]] SampleBuffer spectrum_db(SpectrumWindow window = default_spectrum_window) const
    {
        return spectrum ? spectrum->get(window) : SampleBuffer();
    }
    std::string error;
    double output_scale = 1.0;     // of filtered_audio, as SessionState::output_scale
};

// The outcome of one change. ok: the change happened (changes says what it
// touched). warning: a precondition was missing ("Please load an audio file
// first."), nothing changed. error: the change failed with `message`, written
// for the user, and nothing changed; the one exception is load_preset, whose
// texts stay in the boxes when the application that follows fails (then
// changes.typed_design says so). A programming error is not an outcome: it
// propagates as the exception it is.
// `changes` is exact: a flag is set when, and only when, that part of the
// state differs from before (a buffer counts as changed when it was
// replaced, even by equal samples; resetting a signal that carries no noise
// and no filtered result changes nothing).
struct Outcome {
    enum class Kind { ok, warning, error };
    Kind kind = Kind::ok;
    std::string message;   // the user's message for warning and error
    Changes changes;

    [[nodiscard]] bool ok() const { return kind == Kind::ok; }
    [[nodiscard]] static Outcome success(Changes changes) { return {Kind::ok, {}, changes}; }
    [[nodiscard]] static Outcome warn(std::string message) { return {Kind::warning, std::move(message), {}}; }
    [[nodiscard]] static Outcome fail(std::string message) { return {Kind::error, std::move(message), {}}; }
};

// The part of the work that undo and redo restore: the applied design, the
// noise, whether a filtered result is there, and the kept designs by name,
// colour and texts. Results are not kept in the history; a step computes
// them again on the working signal it finds.
struct WorkRecord {
    struct Noise {
        NoiseSettings settings;
        std::uint64_t seed = 0;
        friend bool operator==(const Noise&, const Noise&) = default;
    };
    struct Kept {
        std::string name;
        std::size_t colour = 0;
        FilterDesign design;
        friend bool operator==(const Kept&, const Kept&) = default;
    };
    std::optional<FilterDesign> applied;   // absent before the first H
    bool filtered = false;
    std::optional<Noise> noise;
    std::vector<Kept> kept;
    friend bool operator==(const WorkRecord&, const WorkRecord&) = default;
};

// The one owner of the application state. Every change is all-or-nothing:
// the new buffers and values are computed first and installed together, so a
// failure leaves the state exactly as it was. Qt-free; the window's
// controller and the command line read it and ask it for changes.
class Session {
public:
    Session();
    ~Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;

    [[nodiscard]] const SessionState& state() const { return state_; }
    [[nodiscard]] bool has_recording() const { return static_cast<bool>(state_.working_signal); }

    // Loads any audio file the loader reads. Noise is dropped (has_noise
    // false, noise_info empty), filtered_audio cleared and the playback
    // starts from 0 again; current_filter and its texts stay, and the views
    // redraw its Bode plot and report for the new sample rate. Not an undo
    // step (the steps before it stay). Error message: the loader's.
    Outcome load(const std::filesystem::path& path);

    // Makes a test signal the recording, as load does a file: the samples
    // as generated (not normalised: the amplitude asked for is the peak),
    // noise dropped, filtered_audio cleared, the playback from 0. Not an
    // undo step. Error naming the setting out of range (check_test_signal).
    Outcome generate(const TestSignalRequest& request);

    // Replaces the working signal by clean_recording plus a fresh draw of
    // noise and clears filtered_audio. The draw comes from `seed`; without
    // one a seed is drawn from the session's own generator (seeded from the
    // system), so every call gives different noise. Either way the seed used
    // is stored in noise_seed and repeats the draw. Warning without a
    // recording; error for a level that is not a finite number. An undo step.
    Outcome add_noise(const NoiseSettings& settings, std::optional<std::uint64_t> seed = std::nullopt);
    // The same with the settings of state().noise_inputs: the selected mode
    // and its level text, read as a number (error when it is not one).
    Outcome add_noise_from_inputs(std::optional<std::uint64_t> seed = std::nullopt);

    // Working signal back to clean_recording; clears filtered_audio. Warning
    // without a recording ("No original audio to reset to."). An undo step
    // when it changed anything.
    Outcome reset_to_original();

    // Parses the design, checks it against the recording's sample rate and
    // filters the working signal; H, its texts (applied and typed) and the
    // result are installed together. Warning without a recording; error with
    // the parser's or the filter's message. An undo step.
    Outcome apply_filter(const FilterDesign& design);
    // apply_filter(state().typed_design): the Apply button.
    Outcome apply_typed_design();

    // Two changes in a row, as the preset buttons make them: the preset's
    // coefficient texts replace the typed ones (the design frequency stays),
    // then, with a recording loaded, that design is applied. A failed
    // application keeps the new texts in the boxes (changes.typed_design)
    // and the previous H and result. Error for an unknown key. The overload
    // with `current` first takes those texts as the typed ones.
    Outcome load_preset(std::string_view key);
    Outcome load_preset(std::string_view key, const FilterDesign& current);

    // The student's edits, installed as they are typed; no undo steps (the
    // text boxes have their own), but they are unsaved work.
    //  edit_design: the texts in the boxes (nothing is parsed or applied).
    //  set_noise_inputs: the noise group's mode and level texts.
    //  set_playback: error for a start that is not a finite number >= 0.
    //  set_segment: start and duration from a segment chosen on the
    //    waveform, the duration to the millisecond ("0.300"); error unless
    //    0 <= start_s < end_s, both finite.
    Outcome edit_design(const FilterDesign& typed);
    Outcome set_noise_inputs(const NoiseInputs& inputs);
    Outcome set_playback(const PlaybackChoices& playback);
    Outcome set_segment(double start_s, double end_s);
    //  set_spectrogram: error naming the setting out of range
    //    (check_spectrogram_choices).
    Outcome set_spectrogram(const SpectrogramChoices& choices);
    // The spectrum tab's window choice: no undo step, but unsaved work.
    Outcome set_spectrum_window(SpectrumWindow window);

    // The typed texts differ from the applied ones (before the first H is
    // applied: from the start texts): the boxes show a design that is not
    // the one the plots and the sound are made with.
    [[nodiscard]] bool design_edited() const;

    // Kept designs, in the order they were kept.
    [[nodiscard]] const std::vector<KeptDesign>& kept_designs() const { return kept_; }

    // Keeps `design` (the texts in the boxes, or state().applied_design for
    // the one applied) under `name`, or under the first free name of "H1",
    // "H2", ... when name is empty, with its result on the working signal.
    // Warning without a recording and when max_kept_designs are kept
    // already; error with the parser's or the filter's message, or for a bad
    // name (see rename_design). An undo step.
    Outcome keep_design(const FilterDesign& design, std::string_view name = {});

    // Makes a kept design the current one, as if it had been applied: its
    // texts, H(s) and result are installed together. Error when its result
    // could not be computed for the present recording (with that reason).
    // An undo step.
    Outcome restore_design(std::size_t index);

    // Names are trimmed of surrounding white space, not empty, at most 40
    // bytes, and unique among the kept designs; the error says which rule a
    // name breaks. Both are undo steps.
    Outcome rename_design(std::size_t index, std::string_view name);
    Outcome remove_design(std::size_t index);

    // The assignment worked on, absent when none. It goes with the work:
    // to_project makes the project a hand-in of it (when a student id is
    // set), and open_project takes the hand-in a project carries (keeping
    // the assignment's file when the ids agree). No other change touches it.
    [[nodiscard]] const std::optional<AssignmentWork>& assignment() const { return assignment_; }
    void set_assignment(std::optional<AssignmentWork> assignment) { assignment_ = std::move(assignment); }
    // The student id of the hand-in; nothing without an assignment.
    void set_student_id(std::string student_id);

    // The present state as a project: the recording's absolute path with its
    // size and hash (left out when the file can no longer be read), the
    // typed and the applied texts and whether the result is there, the
    // noise with its seed, the noise inputs, the kept designs, the
    // playback choices and the spectrum's window.
    [[nodiscard]] Project to_project() const;

    // Restores the state a project describes, all-or-nothing: loads the
    // recording, adds its noise (with its seed, the same draw), keeps its
    // designs, and applies its design when it was applied; the result is
    // installed only when every step succeeded. Error naming the step and
    // its reason ("the project's recording could not be loaded: ..."),
    // nothing changed. A project without a recording sets only the texts,
    // the noise inputs, the playback choices and the spectrum's window. Every Changes flag is set
    // on success; the history starts afresh and the state counts as saved,
    // as `project_path` (when given).
    Outcome open_project(const Project& project, const std::filesystem::path& project_path = {});

    // Writes to_project() to `path` atomically; the state then counts as
    // saved, as that project. Error with the writer's message (nothing
    // written, the state still unsaved).
    Outcome save_project(const std::filesystem::path& path);

    // The project last opened or saved; empty when there is none.
    [[nodiscard]] const std::filesystem::path& project_path() const { return project_path_; }

    // Every change that changes anything (any Changes flag) adds one to the
    // revision; opening or saving a project records the revision as saved.
    // has_unsaved_work(): the revision has moved since, so closing, opening
    // a project or loading another recording should ask first.
    [[nodiscard]] std::uint64_t revision() const { return revision_; }
    [[nodiscard]] std::uint64_t saved_revision() const { return saved_revision_; }
    [[nodiscard]] bool has_unsaved_work() const { return revision_ != saved_revision_; }
    // For a front end that saved the project itself (write_project of
    // to_project()).
    void mark_saved(const std::filesystem::path& project_path);
    // After the work was restored from a recovery file: it belongs to
    // `project_path` (empty: no project) and counts as unsaved until it is
    // saved, whatever the revision does.
    void mark_restored(const std::filesystem::path& project_path);

    // Undo and redo over the student's work: applying H (the Apply button, a
    // preset, a kept design restored, a drag on the planes), adding noise
    // and resetting it, keeping, renaming and removing designs; at least
    // UndoHistory::default_capacity (100) steps. A change that ends where it
    // started is no step. The history starts afresh when a project is
    // opened; loading a recording takes no step and leaves the steps before
    // it. A step restores that part of the work with its results computed
    // again on the present working signal (a kept design whose result cannot
    // be computed is kept with its error); restoring an H sets the typed
    // texts to it. When a result that the step needs cannot be computed (a
    // design frequency beyond half the sample rate of a recording loaded
    // since) the outcome is that error and nothing changes, the history
    // included. Warning when there is nothing to undo ("Nothing to undo.")
    // or to redo ("Nothing to redo.").
    Outcome undo();
    Outcome redo();
    [[nodiscard]] bool can_undo() const;
    [[nodiscard]] bool can_redo() const;
    // "Undo remove design 'notch 2'", "Redo add noise"; empty when there is
    // nothing to undo or redo.
    [[nodiscard]] std::string undo_description() const;
    [[nodiscard]] std::string redo_description() const;

    // Long changes off the caller's thread. draft() is a copy of this
    // session (buffers shared, nothing copied that is large) on which any
    // change can be made on another thread while this one stays as it is
    // for the views to read; adopt() then installs the draft whole, on the
    // caller's thread. Between the two the caller makes no change to this
    // session (the window refuses one while work runs), so that adopting a
    // draft gives exactly the state the same change made here would give,
    // its outcome included. A cancelled or unwanted draft is dropped.
    [[nodiscard]] Session draft() const;
    void adopt(Session&& draft);

    // Where the long steps of every change (loading, noise, filtering the
    // design and each kept design) name what they do ("Filtering 1:00:00 of
    // audio") and count their samples; null for none. When it is cancelled
    // the change stops part-way by throwing Cancelled and leaves this
    // session half-changed: cancel a draft only, and drop it. A draft has
    // none until it is given one; adopt() keeps this session's own.
    void set_progress(Progress* progress) { progress_ = progress; }

private:
    Session(const Session& other);

    // The present work as the history records it.
    [[nodiscard]] WorkRecord work_record() const;
    // Takes the present work into the history as made by `what`.
    void record_step(std::string what);
    Outcome step_history(bool forward);
    // The state and kept designs that `record` describes, built from the
    // present ones. Throws sorvane::Error.
    void restore_record(const WorkRecord& record, SessionState& next, std::vector<KeptDesign>& kept);

    void recompute_kept_results(Changes& changes);
    // Installs `next` and says what differs from the state it replaces.
    Outcome commit(SessionState next);
    // Installs a new recording (loaded from `path`, or generated) with the
    // consequences load() describes.
    Outcome install_recording(const std::filesystem::path& path, const std::optional<RecordingCheck>& check,
                              const std::optional<TestSignalRequest>& generated,
                              SampleBuffer samples, int sample_rate);
    // Counts the revision when `outcome` changed anything; returns it.
    Outcome counted(Outcome outcome);

    // mean_power of clean_recording, kept for the recording it was computed
    // for (a pass over the whole signal for every press of "Add Noise" else).
    double clean_power();
    // clean_recording plus the draw of `seed`. Throws sorvane::Error.
    struct NoisyDraw;
    NoisyDraw draw_noise(const NoiseSettings& settings, std::uint64_t seed);

    SessionState state_;
    std::vector<KeptDesign> kept_;
    std::unique_ptr<UndoHistory<WorkRecord>> history_;
    std::mt19937_64 rng_;
    std::weak_ptr<const Samples> clean_power_of_;
    double clean_power_ = 0.0;
    std::uint64_t revision_ = 0;
    std::uint64_t saved_revision_ = 0;
    std::filesystem::path project_path_;
    Progress* progress_ = nullptr;
    std::optional<AssignmentWork> assignment_;
};

}  // namespace sorvane
