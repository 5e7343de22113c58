/*
 * Compares H(s) with the digital filter made from it at the frequencies of H's own zeros and
 * poles, and words the largest disagreement as a sentence. The roots become a candidate list, both
 * responses are evaluated on that one list of frequencies, and the candidates that differ enough
 * are kept and sorted. The sentence is built from the first entry, so it depends on that sort. A
 * standard exception on the way yields an empty list, which a caller cannot tell from a filter
 * that misses nothing.
 */
#include "dsp/prewarp_check.h"

#include "dsp/bode_data.h"
#include "dsp/digital_filter.h"
#include "dsp/figure_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorvane {
namespace {

constexpr double tolerance_db = 3.0;
constexpr double floor_below_max_db = 60.0;

// A pair whose damping ratio is below 1/sqrt(2) has a peak (poles) or a
// dip (zeros) near its natural frequency; other roots bend the response
// at a corner.
bool resonant(const Complex& r)
{
    const double wn = std::abs(r);
    // The ratio is the damping ratio: -0.05 + 1j gives about 0.05 and is resonant. The test on the
    // imaginary part comes first, so a root at 0 never reaches the division 0 / 0.
    return r.imag() != 0.0 && -r.real() / wn < std::numbers::sqrt2 / 2.0;
}

}  // namespace

std::string feature_kind_name(MissedFeature::Kind kind)
{
    switch (kind) {
    case MissedFeature::Kind::notch: return "notch";
    case MissedFeature::Kind::zero: return "zero";
    case MissedFeature::Kind::peak: return "resonance peak";
    case MissedFeature::Kind::corner: return "corner";
    }
    return "feature";
}

std::vector<MissedFeature> missed_features(const AnalogFilter& filter, int sample_rate, double design_freq_hz)
{
    std::vector<MissedFeature> missed;
    const double fs = static_cast<double>(sample_rate);
    const double nyquist = fs / 2.0;

    std::vector<MissedFeature> candidates;
    const auto collect = [&](const std::vector<Complex>& roots, bool zero) {
        for (const Complex& r : roots) {
            const double f = std::abs(r) / (2.0 * std::numbers::pi);
            // Written as negated comparisons so that a NaN frequency is skipped too, along with
            // roots at 0 and those at or above fs/2.
            if (!(f > 0.0) || !(f < nyquist))
                continue;
            // Conjugate roots have the same |r|, so a pair leaves one candidate. The search covers
            // zeros and poles together; zeros are collected first, so a pole at the same frequency
            // as a zero is dropped.
            const bool same = std::any_of(candidates.begin(), candidates.end(), [&](const MissedFeature& c) {
                return std::abs(c.analog_hz - f) <= 1e-9 * f;
            });
            if (same)
                continue;
            MissedFeature c;
            c.kind = zero ? (resonant(r) ? MissedFeature::Kind::notch : MissedFeature::Kind::zero)
                          : (resonant(r) ? MissedFeature::Kind::peak : MissedFeature::Kind::corner);
            c.analog_hz = f;
            candidates.push_back(c);
        }
    };
    try {
        collect(zeros(filter), true);
        collect(poles(filter), false);
        if (candidates.empty())
            return missed;
        std::vector<double> f;
        for (const MissedFeature& c : candidates)
            f.push_back(c.analog_hz);
        const std::vector<Complex> analog = frequency_response_hz(filter, f);
        const std::vector<Complex> digital = digital_frequency_response(filter, {sample_rate, design_freq_hz}, f);
        const BodeData grid = bode_data(filter, sample_rate);
        // A finite start keeps the floor finite even if no grid value is.
        double top = -200.0;
        for (const double v : grid.magnitude_db)
            if (std::isfinite(v))
                top = std::max(top, v);
        const double floor_db = top - floor_below_max_db;
        const double k = bilinear_constant(fs, design_freq_hz);
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            MissedFeature c = candidates[i];
            c.analog_db = guarded_db(std::abs(analog[i]));
            c.digital_db = guarded_db(std::abs(digital[i]));
            if (!std::isfinite(c.analog_db) || !std::isfinite(c.digital_db))
                continue;
            // With a largest magnitude of 0 dB the floor is -60 dB: -200 against -75 dB then
            // counts as no difference, while -200 against 0 dB counts as 60 dB and is kept.
            if (std::abs(std::max(c.analog_db, floor_db) - std::max(c.digital_db, floor_db)) <= tolerance_db)
                continue;
            // For positive k the arctangent stays under pi / 2, so the image stays below fs/2.
            c.image_hz = fs / std::numbers::pi * std::atan(2.0 * std::numbers::pi * c.analog_hz / k);
            missed.push_back(c);
        }
    } catch (const std::exception&) {
        return {};
    }
    // Ranks by the plain dB values, without the floor used in the test above. Being stable, the
    // sort leaves ties in candidate order, zeros before poles.
    std::stable_sort(missed.begin(), missed.end(), [](const MissedFeature& a, const MissedFeature& b) {
        return std::abs(a.analog_db - a.digital_db) > std::abs(b.analog_db - b.digital_db);
    });
    return missed;
}

std::optional<std::string> missed_feature_note(const AnalogFilter& filter, int sample_rate, double design_freq_hz)
{
    const std::vector<MissedFeature> missed = missed_features(filter, sample_rate, design_freq_hz);
    if (missed.empty())
        return std::nullopt;
    const MissedFeature& m = missed.front();
    const std::string at = short_number(m.analog_hz) + " Hz";
    return "The applied filter misses the " + feature_kind_name(m.kind) + " of H(s) at " + at +
           ": the bilinear transform, exact only at the design frequency (" + short_number(design_freq_hz) +
           " Hz), moves it to " + short_number(m.image_hz) + " Hz, and at " + at + " the applied filter has " +
           signed_db(m.digital_db) + " dB where H(s) " +
           (m.analog_db <= -199.0 ? std::string("is zero") : "has " + signed_db(m.analog_db) + " dB") +
           ". Set the design frequency to " + at + ".";
}

}  // namespace sorvane
