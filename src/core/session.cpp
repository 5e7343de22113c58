#include "core/session.h"

#include "audio/audio_loader.h"
#include "core/error.h"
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

}  // namespace

Changes& Changes::operator|=(const Changes& other)
{
    recording = recording || other.recording;
    working_signal = working_signal || other.working_signal;
    noise = noise || other.noise;
    filter = filter || other.filter;
    filtered_result = filtered_result || other.filtered_result;
    return *this;
}

Session::Session() : rng_(make_random_generator()) {}

Outcome Session::load(const std::filesystem::path& path)
{
    LoadedAudio loaded;
    if (auto failed = failure_of([&] { loaded = load_audio(path); }))
        return *failed;

    Changes changes;
    changes.recording = true;
    changes.working_signal = true;
    changes.noise = state_.has_noise;
    changes.filtered_result = static_cast<bool>(state_.filtered_audio);

    state_.recording_path = path;
    state_.sample_rate = loaded.sample_rate;
    state_.clean_audio = loaded.samples;
    state_.original_audio = std::move(loaded.samples);
    state_.filtered_audio.reset();
    state_.has_noise = false;
    state_.noise_info.clear();
    state_.noise_seed.reset();
    return Outcome::success(changes);
}

Outcome Session::add_noise(const NoiseSettings& settings, std::optional<std::uint64_t> seed)
{
    if (!state_.clean_audio)
        return Outcome::warn("Please load an audio file first.");

    NoiseResult noisy;
    if (auto failed = failure_of([&] {
            if (!std::isfinite(settings.level_db))
                throw Error("the noise level must be a finite number of dB");
            if (seed) {
                std::mt19937_64 seeded(*seed);
                noisy = sorvane::add_noise(*state_.clean_audio, settings, seeded);
            } else {
                noisy = sorvane::add_noise(*state_.clean_audio, settings, rng_);
            }
        }))
        return *failed;

    Changes changes;
    changes.working_signal = true;
    changes.noise = true;
    changes.filtered_result = static_cast<bool>(state_.filtered_audio);

    state_.original_audio = make_buffer(std::move(noisy.samples));
    state_.filtered_audio.reset();
    state_.has_noise = true;
    state_.noise_info = std::move(noisy.info);
    state_.noise_settings = settings;
    state_.noise_seed = seed;
    return Outcome::success(changes);
}

Outcome Session::reset_to_original()
{
    if (!state_.clean_audio)
        return Outcome::warn("No original audio to reset to.");

    Changes changes;
    changes.working_signal = true;
    changes.noise = state_.has_noise;
    changes.filtered_result = static_cast<bool>(state_.filtered_audio);

    // Buffers are immutable, so sharing the clean one is the copy.
    state_.original_audio = state_.clean_audio;
    state_.filtered_audio.reset();
    state_.has_noise = false;
    state_.noise_info.clear();
    state_.noise_seed.reset();
    return Outcome::success(changes);
}

Outcome Session::apply_filter(const FilterDesign& design)
{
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

    Changes changes;
    changes.filter = true;
    changes.filtered_result = true;
    state_.current_filter = std::move(filter);
    state_.design = design;
    state_.design_freq_hz = design_freq_hz;
    state_.filtered_audio = std::move(filtered);
    return Outcome::success(changes);
}

Outcome Session::load_preset(std::string_view key, const FilterDesign& current)
{
    const Preset* preset = find_preset(key);
    if (!preset)
        return Outcome::fail("unknown preset '" + std::string(key) + "'");

    FilterDesign design = current;
    design.numerator_text = std::string(preset->numerator);
    design.denominator_text = std::string(preset->denominator);
    Changes changes;
    changes.filter = design != state_.design;
    state_.design = design;
    if (!has_recording())
        return Outcome::success(changes);

    Outcome applied = apply_filter(design);
    applied.changes |= changes;
    return applied;
}

}  // namespace sorvane
