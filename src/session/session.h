#pragma once

#include "media/noise.h"
#include "base/progress.h"
#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

struct Project;  // core/project.h
class DesignHistory;  // core/design_history.h

// What a change touched, so that each view redraws only what it shows.
//  recording:       a new file was loaded (path, sample rate and clean copy;
//                   the Bode plot and the report are drawn for the rate)
//  working_signal:  original_audio was replaced (load, noise, reset)
//  noise:           has_noise / noise_info / the noise settings changed
//  filter:          current_filter or its design (texts, design frequency)
//  filtered_result: filtered_audio was replaced or cleared
//  snapshots:       a kept design was added, renamed or removed, or the
//                   kept designs' results were recomputed
struct Changes {
    bool recording = false;
    bool working_signal = false;
    bool noise = false;
    bool filter = false;
    bool filtered_result = false;
    bool snapshots = false;

    [[nodiscard]] bool any() const
    {
        return recording || working_signal || noise || filter || filtered_result || snapshots;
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

// The application state record. Buffers are immutable and shared; a null
// buffer is an absent one. Invariants, kept by Session and nowhere else:
//  - original_audio, clean_audio and sample_rate are all present or all
//    absent, and the two buffers have the same length;
//  - has_noise is false => original_audio is clean_audio (the same buffer);
//    noise_info is empty unless has_noise;
//  - has_noise => original_audio is clean_audio plus one draw of noise
//    with noise_settings drawn from noise_seed, peak-limited;
//  - filtered_audio, when present, was computed from the present
//    original_audio with current_filter at design_freq_hz (strictly between
//    0 and sample_rate / 2), and has its length;
//  - current_filter, when present, was parsed by the last successful
//    apply_filter; `design` holds its texts, or a preset's texts loaded since.
struct SessionState {
    std::filesystem::path recording_path;   // as loaded; empty before the first load
    SampleBuffer original_audio;            // the working signal (noisy while has_noise)
    SampleBuffer clean_audio;               // the loaded recording, normalised, never noisy
    SampleBuffer filtered_audio;            // the last successful filter application
    std::optional<int> sample_rate;

    std::optional<AnalogFilter> current_filter;
    FilterDesign design;                    // texts of current_filter (or of the last preset)
    double design_freq_hz = 1.0;            // the pre-warp frequency filtered_audio was made with
    // The factor the peak scaling multiplied the filter's output by to make
    // filtered_audio (0.95 / peak; 1 for silence); present exactly when
    // filtered_audio is.
    std::optional<double> output_scale;

    bool has_noise = false;
    std::string noise_info;                 // "SNR: 20.0 dB", ...; empty without noise
    NoiseSettings noise_settings;           // the settings of the present noise
    std::optional<std::uint64_t> noise_seed;  // the seed of the present noise; present exactly while has_noise
};

// At most this many designs are kept side by side.
inline constexpr std::size_t max_kept_designs = 8;

// A design kept for comparison: its name (shown in the legends), its texts,
// the H(s) parsed from them and its own result on the present working signal,
// recomputed whenever the working signal changes. When the result cannot be
// computed for the present recording (a design frequency beyond the new
// sample rate's half, an H that overflows on it), filtered_audio is null and
// `error` says why; the design stays kept.
struct KeptDesign {
    std::string name;
    FilterDesign design;
    AnalogFilter filter;
    double design_freq_hz = 0.0;   // as read for the present sample rate; 0 with an error
    SampleBuffer filtered_audio;
    std::string error;
    double output_scale = 1.0;     // of filtered_audio, as SessionState::output_scale
};

// The outcome of one change. ok: the change happened (changes says what it
// touched). warning: a precondition was missing ("Please load an audio file
// first."), nothing changed. error: the change failed with `message`, written
// for the user, and nothing changed; the one exception is load_preset, whose
// texts stay in the design when the application that follows fails (then
// changes.filter says so). A programming error is not an outcome: it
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

// The one owner of the application state. Every change is all-or-nothing:
// the new buffers and values are computed first and installed together, so a
// failure leaves the state exactly as it was. Qt-free; the window's panels
// and the command line read it and ask it for changes.
class Session {
public:
    Session();
    ~Session();
    Session(Session&&) noexcept;
    Session& operator=(Session&&) noexcept;

    [[nodiscard]] const SessionState& state() const { return state_; }
    [[nodiscard]] bool has_recording() const { return static_cast<bool>(state_.original_audio); }

    // Loads any audio file the loader reads. Noise is dropped (has_noise
    // false, noise_info empty) and filtered_audio cleared; current_filter and
    // its design stay, and the views redraw its Bode plot and report for the
    // new sample rate. Error message: the loader's.
    Outcome load(const std::filesystem::path& path);

    // Replaces the working signal by clean_audio plus a fresh draw of noise
    // and clears filtered_audio. The draw comes from `seed`; without one a
    // seed is drawn from the session's own generator (seeded from the
    // system), so every call gives different noise. Either way the seed used
    // is stored in noise_seed and repeats the draw. Warning without a
    // recording; error for a level that is not a finite number.
    Outcome add_noise(const NoiseSettings& settings, std::optional<std::uint64_t> seed = std::nullopt);

    // Working signal back to clean_audio; clears filtered_audio. Warning
    // without a recording ("No original audio to reset to.").
    Outcome reset_to_original();

    // Parses the design, checks it against the recording's sample rate and
    // filters the working signal; H, its design and the result are installed
    // together. Warning without a recording; error with the parser's or the
    // filter's message.
    Outcome apply_filter(const FilterDesign& design);

    // Two changes in a row, as the preset buttons make them: the preset's
    // coefficient texts replace those of `current` (the texts in the boxes;
    // its design frequency stays) and become the design, then, with a
    // recording loaded, that design is applied. A failed application keeps
    // the new texts (changes.filter) and the previous H and result. Error
    // for an unknown key.
    Outcome load_preset(std::string_view key, const FilterDesign& current);

    // Kept designs, in the order they were kept.
    [[nodiscard]] const std::vector<KeptDesign>& kept_designs() const { return kept_; }

    // Keeps `design` (the texts in the boxes, or state().design for the one
    // applied) under `name`, or under the first free name of "H1", "H2", ...
    // when name is empty, with its result on the working signal. Warning
    // without a recording and when max_kept_designs are kept already; error
    // with the parser's or the filter's message, or for a bad name (see
    // rename_design).
    Outcome keep_design(const FilterDesign& design, std::string_view name = {});

    // Makes a kept design the current one, as if it had been applied: its
    // texts, H(s) and result are installed together. Error when its result
    // could not be computed for the present recording (with that reason).
    Outcome restore_design(std::size_t index);

    // Names are trimmed of surrounding white space, not empty, at most 40
    // bytes, and unique among the kept designs; the error says which rule a
    // name breaks.
    Outcome rename_design(std::size_t index, std::string_view name);
    Outcome remove_design(std::size_t index);

    // The present state as a project: the recording's absolute path with its
    // size and hash (left out when the file can no longer be read), the
    // design texts and whether they are applied, the noise with its seed,
    // the kept designs, and the playback duration that the window holds.
    [[nodiscard]] Project to_project(double playback_duration_s) const;

    // Restores the state a project describes, all-or-nothing: loads the
    // recording, adds its noise (with its seed, the same draw), keeps its
    // designs, and applies its design when it was applied; the result is
    // installed only when every step succeeded. Error naming the step and
    // its reason ("the project's recording could not be loaded: ..."),
    // nothing changed. A project without a recording sets only the design
    // texts. Every Changes flag is set on success.
    Outcome open_project(const Project& project);

    // Undo and redo over the applied H. Every change that installs a new H
    // (apply_filter, load_preset, restore_design) is one step; re-applying
    // the H that is already applied is none. The history starts with the
    // first H applied (before it there is no H to go back to) and starts
    // afresh when a project is opened. A step restores H, its texts
    // (state().design, design frequency included) and its result on the
    // present working signal, recomputed, all together: when the result
    // cannot be computed (the design frequency is beyond half the sample
    // rate of a recording loaded since) the outcome is that error and
    // nothing changes, the history included. Warning when there is nothing
    // to undo ("Nothing to undo.") or to redo ("Nothing to redo.").
    Outcome undo();
    Outcome redo();
    [[nodiscard]] bool can_undo() const;
    [[nodiscard]] bool can_redo() const;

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

    // Takes the H just installed into the history (no step when it is the
    // one already there).
    void record_design();
    Outcome step_history(bool forward);

    void recompute_kept_results(Changes& changes);
    // Installs `next` and says what differs from the state it replaces.
    Outcome commit(SessionState next);

    // mean_power of clean_audio, kept for the recording it was computed for
    // (a pass over the whole signal for every press of "Add Noise" else).
    double clean_power();

    SessionState state_;
    std::vector<KeptDesign> kept_;
    std::unique_ptr<DesignHistory> history_;   // null until the first H is applied
    std::mt19937_64 rng_;
    std::weak_ptr<const Samples> clean_power_of_;
    double clean_power_ = 0.0;
    Progress* progress_ = nullptr;
};

}  // namespace sorvane
