#pragma once

#include "assignment/assignment.h"
#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"
#include "session/session.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sorvane {

// The design a checklist measures: H(s), the design frequency of its digital
// form and the sample rate it runs at.
struct DesignUnderTest {
    AnalogFilter filter;
    double design_freq_hz = 1.0;   // strictly between 0 and sample_rate / 2
    int sample_rate = 0;           // > 0
};

// The sound the criteria on the sound are measured on: the clean recording,
// the working signal the filter ran on (clean plus the assignment's noise)
// and the filtered result with the factor its peak scaling multiplied the
// filter's output by (filtered = output * output_scale). All three of the
// same length.
struct SoundUnderTest {
    const Samples* clean = nullptr;
    const Samples* working = nullptr;
    const Samples* filtered = nullptr;
    double output_scale = 1.0;
};

// One criterion, measured. A value that could not be measured (a frequency
// beyond half the sample rate, an H whose step response never settles, a
// sound not yet filtered) leaves value and margin absent, fails, and says
// why in `note`.
//
// The margin is how far the value is inside its limit, in the value's unit:
// limit - value for a maximum, value - limit for a minimum, the smaller of
// the two when both are given. A criterion passes when the margin is >= 0,
// so a value exactly at its limit passes. `stable` has value 1 (yes) or
// 0 (no) and no margin. Points are the criterion's points when it passes
// and 0 when it fails: a criterion worth 0 points adds 0 either way.
struct CriterionResult {
    ResolvedCriterion criterion;
    std::optional<double> value;
    std::optional<double> margin;
    bool passed = false;
    bool pending = false;     // a criterion on the sound, not measured yet
    double points = 0.0;      // awarded
    std::string note;
};

struct Checklist {
    std::vector<CriterionResult> results;
    double total_points = 0.0;
    double possible_points = 0.0;
};

// Measures every criterion. Criteria on the sound are measured only when
// `sound` is given; without it they are pending (not passed, no points),
// which is what the window shows while a root is dragged. Never throws for
// a design that cannot be measured: each criterion says why in its note.
[[nodiscard]] Checklist measure_checklist(const std::vector<ResolvedCriterion>& criteria,
                                          const DesignUnderTest& design, const SoundUnderTest* sound);

// The checklist of the work in `state`, as the window shows it: the criteria
// on H measured on the applied H at its design frequency, those on the sound
// on the state's clean recording, working signal and filtered result (pending
// while there is no filtered result). Without a recording or an applied H
// every criterion is pending ("apply a filter to measure"). Grading measures
// a hand-in exactly so: the same student's work gives the same values.
[[nodiscard]] Checklist session_checklist(const std::vector<ResolvedCriterion>& criteria, const SessionState& state);

// Why the checklist measures another sound than the one the assignment is
// graded on, as the window says it ("The loaded recording is not this
// assignment's (chord_hum.wav): the checklist measures a different sound.
// Load chord_hum.wav to measure what will be graded."); nothing when the
// loaded recording is the assignment's. Judged by content, as grading
// judges it: `loaded_sha256` (the loaded file's hash; absent when it cannot
// be read) against `expected_sha256` (the assignment's recording_sha256, or
// the hash of the file it names); by path when either hash is missing. A
// copy of the recording elsewhere is the same sound.
[[nodiscard]] std::optional<std::string> recording_mismatch(const Assignment& assignment,
                                                            const std::filesystem::path& loaded,
                                                            const std::optional<std::string>& loaded_sha256,
                                                            const std::optional<std::string>& expected_sha256);

// The same criteria on the sound, with the results of an earlier
// measurement of the sound carried over into a checklist measured without
// one (the window keeps the last results on the sound while a root is
// dragged). `earlier` must be a checklist of the same criteria.
void carry_sound_results(Checklist& checklist, const Checklist& earlier);

// Level of the frequency frequency_hz in `signal`, in dB: the magnitude of
// its Hann-windowed discrete-time Fourier transform at that frequency,
// normalised so that a full-scale sine of that frequency reads 0 dB.
[[nodiscard]] double tone_level_db(const Samples& signal, int sample_rate, double frequency_hz);
// tone_level_db of two signals in one pass, each exactly as on its own (the
// two must have the same length; otherwise they are measured one by one).
[[nodiscard]] std::pair<double, double> tone_levels_db(const Samples& first, const Samples& second,
                                                       int sample_rate, double frequency_hz);

// Signal-to-noise ratio of `signal` against `reference` in dB, scaling
// removed: signal is fitted as g * reference + rest with the g of least
// squares, and the ratio is |g reference|^2 / |rest|^2. +inf when the rest
// is 0, -inf when the fit is 0.
[[nodiscard]] double scale_free_snr_db(const Samples& signal, const Samples& reference);
// scale_free_snr_db of two signals against the same reference in one pass,
// each exactly as on its own (measured one by one when their lengths differ).
[[nodiscard]] std::pair<double, double> scale_free_snrs_db(const Samples& first, const Samples& second,
                                                           const Samples& reference);

// The limits of a criterion as words: "≤ -20 dB", "≥ 10 dB", "between -1
// and 1 dB", "" for stable.
[[nodiscard]] std::string limit_words(const ResolvedCriterion& criterion);

// What a criterion measures, as the checklist's first words: "gain at
// 50 Hz", "hum at 60 Hz reduced by", "stable", ...
[[nodiscard]] std::string criterion_words(const ResolvedCriterion& criterion);

// A measured value as the checklist shows it, with its unit ("-45.20 dB",
// "yes", "2").
[[nodiscard]] std::string value_words(const ResolvedCriterion& criterion, double value);

// The checklist as the window and 'sorvane-cli check' show it, one line per
// criterion ("✓ notch  gain at 50 Hz ≤ -20 dB: -45.20 dB (margin 25.20 dB)
// 2 / 2 points") and the total.
[[nodiscard]] std::string checklist_text(const Checklist& checklist);

}  // namespace sorvane
