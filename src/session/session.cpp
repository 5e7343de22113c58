#include "session/session.h"

#include "media/audio_loader.h"
#include "session/design_history.h"
#include "base/error.h"
#include "session/project.h"
#include "base/text_format.h"
#include "base/trim.h"
#include "dsp/coefficient_parser.h"
#include "dsp/filter_application.h"
#include "dsp/presets.h"

#include <algorithm>
#include <cmath>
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

BuiltDesign build_design(const FilterDesign& design, const Samples& working_signal, int sample_rate,
                         Progress* progress)
{
    BuiltDesign built;
    built.filter = AnalogFilter{parse_coefficients(design.numerator_text),
                                parse_coefficients(design.denominator_text)};
    if (denominator_all_zero(built.filter))
        throw Error("Denominator cannot be all zeros");
    built.design_freq_hz = parse_design_frequency(design.design_freq_text, sample_rate);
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
    BuiltDesign built = build_design(design, *state.original_audio, *state.sample_rate, progress);
    SessionState next = state;
    next.current_filter = std::move(built.filter);
    next.design = design;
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
    std::string text(doing);
    if (signal && rate && *rate > 0)
        text += " " + clock_time(static_cast<double>(signal->size()) / *rate) + " of audio";
    text += after;
    progress->set_stage(std::move(text));
}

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
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i != skip && kept[i].name == name)
            return "the name '" + std::string(name) + "' is already used by another kept design";
    }
    return std::nullopt;
}

std::string first_free_name(const std::vector<KeptDesign>& kept)
{
    for (std::size_t n = 1;; ++n) {
        std::string name = "H" + std::to_string(n);
        if (std::none_of(kept.begin(), kept.end(), [&](const KeptDesign& k) { return k.name == name; }))
            return name;
    }
}

bool same_filter(const std::optional<AnalogFilter>& a, const std::optional<AnalogFilter>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || (a->num == b->num && a->den == b->den);
}

// What differs between two states. Buffers compare by identity: a new
// buffer is a new signal for every view that holds the old one, even when
// its samples happen to be equal (the same file loaded again).
Changes changes_between(const SessionState& before, const SessionState& after)
{
    Changes changes;
    changes.recording = before.recording_path != after.recording_path ||
                        before.clean_audio != after.clean_audio || before.sample_rate != after.sample_rate;
    changes.working_signal = before.original_audio != after.original_audio;
    changes.noise = before.has_noise != after.has_noise || before.noise_info != after.noise_info ||
                    before.noise_settings != after.noise_settings || before.noise_seed != after.noise_seed;
    changes.filter = !same_filter(before.current_filter, after.current_filter) ||
                     before.design != after.design || before.design_freq_hz != after.design_freq_hz;
    changes.filtered_result = before.filtered_audio != after.filtered_audio;
    return changes;
}

// The noise must stay computable: a level far beyond full scale (or an SNR
// far below zero) gives an infinite standard deviation, and the sum would be
// NaN.
void check_noise_level(const NoiseSettings& settings, double clean_power)
{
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

}  // namespace

Changes& Changes::operator|=(const Changes& other)
{
    recording = recording || other.recording;
    working_signal = working_signal || other.working_signal;
    noise = noise || other.noise;
    filter = filter || other.filter;
    filtered_result = filtered_result || other.filtered_result;
    snapshots = snapshots || other.snapshots;
    return *this;
}

Session::Session() : rng_(make_random_generator()) {}

Session::~Session() = default;
Session::Session(Session&&) noexcept = default;

Session::Session(const Session& other)
    : state_(other.state_),
      kept_(other.kept_),
      history_(other.history_ ? std::make_unique<DesignHistory>(*other.history_) : nullptr),
      rng_(other.rng_),
      clean_power_of_(other.clean_power_of_),
      clean_power_(other.clean_power_)
{
}

Session Session::draft() const
{
    return Session(*this);
}

void Session::adopt(Session&& draft)
{
    Progress* const own = progress_;
    *this = std::move(draft);
    progress_ = own;
}
Session& Session::operator=(Session&&) noexcept = default;

Outcome Session::commit(SessionState next)
{
    const Changes changes = changes_between(state_, next);
    state_ = std::move(next);
    return Outcome::success(changes);
}

Outcome Session::load(const std::filesystem::path& path)
{
    LoadedAudio loaded;
    if (progress_ != nullptr)
        progress_->set_stage("Loading " + path.filename().string());
    if (auto failed = failure_of([&] { loaded = load_audio(path, progress_); }))
        return *failed;

    SessionState next = state_;
    next.recording_path = path;
    next.sample_rate = loaded.sample_rate;
    next.clean_audio = loaded.samples;
    next.original_audio = std::move(loaded.samples);
    next.filtered_audio.reset();
    next.output_scale.reset();
    next.has_noise = false;
    next.noise_info.clear();
    next.noise_seed.reset();
    Outcome outcome = commit(std::move(next));
    recompute_kept_results(outcome.changes);
    return outcome;
}

Outcome Session::add_noise(const NoiseSettings& settings, std::optional<std::uint64_t> seed)
{
    if (!state_.clean_audio)
        return Outcome::warn("Please load an audio file first.");

    // Without a seed one is drawn from the session's generator, so that each
    // press gives different noise and yet every noisy state can be drawn
    // again from its stored seed (a saved project repeats it exactly). The
    // generator advances even when the level is refused.
    const std::uint64_t used_seed = seed ? *seed : rng_();
    NoiseResult noisy;
    if (auto failed = failure_of([&] {
            const double power = clean_power();
            check_noise_level(settings, power);
            std::mt19937_64 seeded(used_seed);
            name_stage(progress_, "Adding noise to", state_.clean_audio, state_.sample_rate);
            noisy = sorvane::add_noise(*state_.clean_audio, power, settings, seeded, progress_);
        }))
        return *failed;

    SessionState next = state_;
    next.original_audio = make_buffer(std::move(noisy.samples));
    next.filtered_audio.reset();
    next.output_scale.reset();
    next.has_noise = true;
    next.noise_info = std::move(noisy.info);
    next.noise_settings = settings;
    next.noise_seed = used_seed;
    Outcome outcome = commit(std::move(next));
    recompute_kept_results(outcome.changes);
    return outcome;
}

double Session::clean_power()
{
    if (clean_power_of_.lock() != state_.clean_audio) {
        clean_power_ = mean_power(*state_.clean_audio);
        clean_power_of_ = state_.clean_audio;
    }
    return clean_power_;
}

Outcome Session::reset_to_original()
{
    if (!state_.clean_audio)
        return Outcome::warn("No original audio to reset to.");

    SessionState next = state_;
    // Buffers are immutable, so sharing the clean one is the copy.
    next.original_audio = state_.clean_audio;
    next.filtered_audio.reset();
    next.output_scale.reset();
    next.has_noise = false;
    next.noise_info.clear();
    next.noise_seed.reset();
    Outcome outcome = commit(std::move(next));
    recompute_kept_results(outcome.changes);
    return outcome;
}

Outcome Session::apply_filter(const FilterDesign& design)
{
    if (!state_.original_audio || !state_.sample_rate)
        return Outcome::warn("Please load an audio file first.");

    SessionState next;
    name_stage(progress_, "Filtering", state_.original_audio, state_.sample_rate);
    if (auto failed = failure_of([&] { next = with_design_applied(state_, design, progress_); }))
        return *failed;
    Outcome outcome = commit(std::move(next));
    record_design();
    return outcome;
}

Outcome Session::load_preset(std::string_view key, const FilterDesign& current)
{
    const Preset* preset = find_preset(key);
    if (!preset)
        return Outcome::fail("unknown preset '" + std::string(key) + "'");

    FilterDesign design = current;
    design.numerator_text = std::string(preset->numerator);
    design.denominator_text = std::string(preset->denominator);
    if (!has_recording()) {
        SessionState next = state_;
        next.design = design;
        return commit(std::move(next));
    }

    Outcome applied = apply_filter(design);
    if (!applied.ok()) {
        // The boxes keep the preset's texts, as after typing them; H and
        // the result stay those of the last successful application.
        applied.changes.filter = design != state_.design;
        state_.design = std::move(design);
    }
    return applied;
}

void Session::recompute_kept_results(Changes& changes)
{
    if (kept_.empty() || !changes.working_signal)
        return;
    changes.snapshots = true;
    for (KeptDesign& kept : kept_) {
        name_stage(progress_, "Filtering", state_.original_audio, state_.sample_rate,
                   " for the kept design " + kept.name);
        BuiltDesign built;
        if (auto failed = failure_of(
                [&] { built = build_design(kept.design, *state_.original_audio, *state_.sample_rate, progress_); })) {
            kept.design_freq_hz = 0.0;
            kept.filtered_audio.reset();
            kept.output_scale = 1.0;
            kept.error = failed->message;
            continue;
        }
        kept.design_freq_hz = built.design_freq_hz;
        kept.filtered_audio = std::move(built.filtered);
        kept.output_scale = built.output_scale;
        kept.error.clear();
    }
}

Outcome Session::keep_design(const FilterDesign& design, std::string_view name)
{
    if (!state_.original_audio || !state_.sample_rate)
        return Outcome::warn("Please load an audio file first.");
    if (kept_.size() >= max_kept_designs)
        return Outcome::warn("At most " + std::to_string(max_kept_designs) +
                             " designs can be kept; remove one first.");

    std::string kept_name = name.empty() ? first_free_name(kept_) : std::string(trim(name));
    if (auto problem = name_problem(kept_, kept_name, kept_.size()))
        return Outcome::fail(*problem);

    BuiltDesign built;
    name_stage(progress_, "Filtering", state_.original_audio, state_.sample_rate,
               " for the kept design " + kept_name);
    if (auto failed = failure_of(
            [&] { built = build_design(design, *state_.original_audio, *state_.sample_rate, progress_); }))
        return *failed;

    kept_.push_back(KeptDesign{std::move(kept_name), design, std::move(built.filter), built.design_freq_hz,
                               std::move(built.filtered), {}, built.output_scale});
    Changes changes;
    changes.snapshots = true;
    return Outcome::success(changes);
}

Outcome Session::restore_design(std::size_t index)
{
    const KeptDesign& kept = kept_.at(index);
    if (!kept.filtered_audio)
        return Outcome::fail(kept.error);

    Changes changes;
    changes.filter = true;
    changes.filtered_result = true;
    state_.current_filter = kept.filter;
    state_.design = kept.design;
    state_.design_freq_hz = kept.design_freq_hz;
    state_.filtered_audio = kept.filtered_audio;
    state_.output_scale = kept.output_scale;
    record_design();
    return Outcome::success(changes);
}

Outcome Session::rename_design(std::size_t index, std::string_view name)
{
    KeptDesign& kept = kept_.at(index);
    const std::string_view new_name = trim(name);
    if (auto problem = name_problem(kept_, new_name, index))
        return Outcome::fail(*problem);

    Changes changes;
    changes.snapshots = kept.name != new_name;
    kept.name = std::string(new_name);
    return Outcome::success(changes);
}

Outcome Session::remove_design(std::size_t index)
{
    if (index >= kept_.size())
        throw std::out_of_range("Session::remove_design: no kept design " + std::to_string(index));
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(index));
    Changes changes;
    changes.snapshots = true;
    return Outcome::success(changes);
}

Project Session::to_project(double playback_duration_s) const
{
    Project project;
    if (has_recording()) {
        project.recording_path = std::filesystem::absolute(state_.recording_path);
        try {
            project.recording_check = check_recording(project.recording_path);
        } catch (const Error&) {
            // The file is gone or unreadable since it was loaded: the project
            // is still worth saving; opening it will say what is missing.
        }
    }
    project.design = state_.design;
    project.design_applied = state_.current_filter.has_value();
    project.design_filtered = static_cast<bool>(state_.filtered_audio);
    if (state_.has_noise)
        project.noise = ProjectNoise{state_.noise_settings, state_.noise_seed};
    for (const KeptDesign& kept : kept_)
        project.kept_designs.push_back(ProjectKeptDesign{kept.name, kept.design});
    project.playback_duration_s = playback_duration_s;
    return project;
}

Outcome Session::open_project(const Project& project)
{
    // Every step runs on a scratch session through the ordinary changes, so
    // an opened project is exactly what the same actions in the window give.
    Session next;
    next.progress_ = progress_;
    if (project.recording_path.empty()) {
        if (!project.kept_designs.empty())
            return Outcome::fail("the project keeps designs but names no recording to apply them to");
        next.state_.design = project.design;
    } else {
        Outcome step = next.load(project.recording_path);
        if (!step.ok()) {
            // Moved or deleted since the project was saved: say where it
            // was expected, which the project file alone does not show.
            std::error_code ec;
            const bool gone = std::filesystem::symlink_status(project.recording_path, ec).type() ==
                              std::filesystem::file_type::not_found;
            return Outcome::fail("the project's recording could not be loaded: " + step.message +
                                 (gone ? "; the project expects it at '" + project.recording_path.string() +
                                             "': put it back there, or open the recording and save the project again"
                                       : std::string()));
        }
        // The order of the window's actions that leads to this state: a
        // design applied before the noise was added or removed has no result.
        const bool apply_first = project.design_applied && !project.design_filtered;
        if (apply_first) {
            step = next.apply_filter(project.design);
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
        for (const ProjectKeptDesign& kept : project.kept_designs) {
            step = next.keep_design(kept.design, kept.name);
            if (!step.ok())
                return Outcome::fail("the kept design '" + kept.name + "' could not be restored: " +
                                     step.message);
        }
        if (project.design_filtered) {
            step = next.apply_filter(project.design);
            if (!step.ok())
                return Outcome::fail("the project's design could not be applied: " + step.message);
        }
        if (!project.design_applied)
            next.state_.design = project.design;
    }

    state_ = std::move(next.state_);
    kept_ = std::move(next.kept_);
    history_.reset();
    record_design();
    return Outcome::success(Changes{.recording = true,
                                    .working_signal = true,
                                    .noise = true,
                                    .filter = true,
                                    .filtered_result = true,
                                    .snapshots = true});
}

void Session::record_design()
{
    if (!state_.current_filter)
        return;
    if (history_)
        history_->push(state_.design);
    else
        history_ = std::make_unique<DesignHistory>(state_.design);
}

bool Session::can_undo() const
{
    return history_ && history_->can_undo();
}

bool Session::can_redo() const
{
    return history_ && history_->can_redo();
}

Outcome Session::undo()
{
    return step_history(false);
}

Outcome Session::redo()
{
    return step_history(true);
}

Outcome Session::step_history(bool forward)
{
    if (forward ? !can_redo() : !can_undo())
        return Outcome::warn(forward ? "Nothing to redo." : "Nothing to undo.");
    // An H is applied, so a recording is loaded (there is no way to unload one).
    // The step is taken on a copy, kept only when its result was computed.
    DesignHistory stepped = *history_;
    const FilterDesign design = *(forward ? stepped.redo() : stepped.undo());

    SessionState next;
    name_stage(progress_, "Filtering", state_.original_audio, state_.sample_rate);
    if (auto failed = failure_of([&] { next = with_design_applied(state_, design, progress_); }))
        return *failed;
    *history_ = std::move(stepped);
    return commit(std::move(next));
}

}  // namespace sorvane
