/*
 * Holds the application's audio, noise and filter state and changes it one whole step at a time.
 * An operation computes its results into locals first, then edits a copy of the state and hands it
 * to commit, which works out what changed and swaps the copy in. A failed computation thus returns
 * a message and leaves the state as it was, except that load_preset still keeps the preset's
 * texts. Three buffers carry the signal: clean_audio as loaded, original_audio as the working
 * signal with or without noise, and filtered_audio, which is dropped whenever the working signal
 * is set anew.
 */
#include "core/session.h"

#include "audio/audio_loader.h"
#include "core/error.h"
#include "core/text_format.h"
#include "filter/coefficient_parser.h"
#include "filter/filter_application.h"
#include "filter/presets.h"

#include <cmath>
#include <new>
#include <utility>

namespace sorvane {

namespace {

// Runs one computation of a change; its expected failures become the
// outcome's message. Anything else is a programming error and propagates.
template <typename Step>
std::optional<Outcome> failure_of(Step&& step)
{
    // The step writes its results into the caller's locals, so a throw halfway leaves nothing in
    // the session. An empty return means success.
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

// Compares coefficients term by term, not as transfer functions: 1/(s+1) and 2/(2s+2) count as
// different.
bool same_filter(const std::optional<AnalogFilter>& a, const std::optional<AnalogFilter>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    // Both are present or both absent here, so testing a alone also covers b.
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
    // Adding noise again with equal info, settings and seed leaves this flag false, while
    // working_signal is still set because the buffer is new.
    changes.noise = before.has_noise != after.has_noise || before.noise_info != after.noise_info ||
                    before.noise_settings != after.noise_settings || before.noise_seed != after.noise_seed;
    // The typed texts count as well as the numbers, so rewriting a coefficient from 2 to 2.0 sets
    // the flag even where H stays equal.
    changes.filter = !same_filter(before.current_filter, after.current_filter) ||
                     before.design != after.design || before.design_freq_hz != after.design_freq_hz;
    changes.filtered_result = before.filtered_audio != after.filtered_audio;
    return changes;
}

// The noise must stay computable: a level far beyond full scale (or an SNR
// far below zero) gives an infinite standard deviation, and the sum would be
// NaN.
void check_noise_level(const NoiseSettings& settings, const Samples& clean)
{
    if (!std::isfinite(settings.level_db))
        throw Error("the noise level must be a finite number of dB");
    // A finite level can still overflow once it is turned into a standard deviation, so the result
    // is tested too. The advice depends on the mode: a higher SNR means weaker noise, a higher
    // level stronger noise.
    if (!std::isfinite(noise_sigma(settings, mean_power(clean)))) {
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
    // Flags only ever go from false to true here, so the changes of several operations can be
    // gathered into one. A new flag needs a line both here and in changes_between.
    recording = recording || other.recording;
    working_signal = working_signal || other.working_signal;
    noise = noise || other.noise;
    filter = filter || other.filter;
    filtered_result = filtered_result || other.filtered_result;
    return *this;
}

Session::Session() : rng_(make_random_generator()) {}

Outcome Session::commit(SessionState next)
{
    // Must come before the move, which overwrites the old state and empties next.
    const Changes changes = changes_between(state_, next);
    state_ = std::move(next);
    return Outcome::success(changes);
}

Outcome Session::load(const std::filesystem::path& path)
{
    LoadedAudio loaded;
    if (auto failed = failure_of([&] { loaded = load_audio(path); }))
        return *failed;

    // Starting from a copy keeps what is not reset below: the filter, its design texts and the
    // last noise settings outlive a new recording.
    SessionState next = state_;
    next.recording_path = path;
    next.sample_rate = loaded.sample_rate;
    // Both members end up sharing one buffer. The copy has to precede the move, or clean_audio
    // would receive a null pointer.
    next.clean_audio = loaded.samples;
    next.original_audio = std::move(loaded.samples);
    next.filtered_audio.reset();
    next.has_noise = false;
    next.noise_info.clear();
    next.noise_seed.reset();
    return commit(std::move(next));
}

Outcome Session::add_noise(const NoiseSettings& settings, std::optional<std::uint64_t> seed)
{
    if (!state_.clean_audio)
        return Outcome::warn("Please load an audio file first.");

    NoiseResult noisy;
    // Noise is added to the clean recording, not to the working signal, so a second call replaces
    // the earlier noise instead of piling up on it.
    if (auto failed = failure_of([&] {
            check_noise_level(settings, *state_.clean_audio);
            if (seed) {
                // A given seed gets a generator of its own, which starts from the same point each
                // time and leaves rng_ untouched.
                std::mt19937_64 seeded(*seed);
                noisy = sorvane::add_noise(*state_.clean_audio, settings, seeded);
            } else {
                noisy = sorvane::add_noise(*state_.clean_audio, settings, rng_);
            }
        }))
        return *failed;

    SessionState next = state_;
    next.original_audio = make_buffer(std::move(noisy.samples));
    // The old result was computed from the previous working signal. The filter itself stays and
    // can be applied again.
    next.filtered_audio.reset();
    next.has_noise = true;
    next.noise_info = std::move(noisy.info);
    next.noise_settings = settings;
    next.noise_seed = seed;
    return commit(std::move(next));
}

Outcome Session::reset_to_original()
{
    if (!state_.clean_audio)
        return Outcome::warn("No original audio to reset to.");

    SessionState next = state_;
    // Buffers are immutable, so sharing the clean one is the copy.
    next.original_audio = state_.clean_audio;
    // Dropped even if there was no noise to remove; in that case the working signal keeps its
    // buffer and is not reported as changed.
    next.filtered_audio.reset();
    next.has_noise = false;
    next.noise_info.clear();
    next.noise_seed.reset();
    return commit(std::move(next));
}

Outcome Session::apply_filter(const FilterDesign& design)
{
    // The input is the working signal, never the earlier result, so applying a filter twice does
    // not cascade it.
    if (!state_.original_audio || !state_.sample_rate)
        return Outcome::warn("Please load an audio file first.");

    AnalogFilter filter;
    double design_freq_hz = 0.0;
    SampleBuffer filtered;
    if (auto failed = failure_of([&] {
            filter = AnalogFilter{parse_coefficients(design.numerator_text),
                                  parse_coefficients(design.denominator_text)};
            if (denominator_all_zero(filter))
                throw Error("Denominator cannot be all zeros");
            design_freq_hz = parse_design_frequency(design.design_freq_text, *state_.sample_rate);
            filtered = sorvane::apply_filter(filter, *state_.original_audio, *state_.sample_rate,
                                             design_freq_hz);
        }))
        return *failed;

    // Reached only when parsing and filtering have both succeeded, so the filter, its texts and
    // the result are replaced together.
    SessionState next = state_;
    next.current_filter = std::move(filter);
    next.design = design;
    next.design_freq_hz = design_freq_hz;
    next.filtered_audio = std::move(filtered);
    return commit(std::move(next));
}

Outcome Session::load_preset(std::string_view key, const FilterDesign& current)
{
    const Preset* preset = find_preset(key);
    if (!preset)
        return Outcome::fail("unknown preset '" + std::string(key) + "'");

    // Only the numerator and denominator come from the preset; the design frequency text stays as
    // the caller had it.
    FilterDesign design = current;
    design.numerator_text = std::string(preset->numerator);
    design.denominator_text = std::string(preset->denominator);
    if (!has_recording()) {
        // With nothing to filter, only the texts are stored: they are not parsed, and
        // current_filter keeps its value.
        SessionState next = state_;
        next.design = design;
        return commit(std::move(next));
    }

    Outcome applied = apply_filter(design);
    // apply_filter has not committed anything in this case, so the change is recorded by hand,
    // with the comparison made before the texts are moved. Choosing the same failing preset again
    // reports no filter change, as its texts are already stored.
    if (!applied.ok()) {
        // The boxes keep the preset's texts, as after typing them; H and
        // the result stay those of the last successful application.
        applied.changes.filter = design != state_.design;
        state_.design = std::move(design);
    }
    return applied;
}

}  // namespace sorvane
