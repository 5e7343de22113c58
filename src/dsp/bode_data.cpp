/*
 * Turns an analog transfer function, and optionally the digital filter designed from it, into
 * frequency curves in dB and degrees, and finds the frequencies worth showing on them. Curves are
 * built by choosing a frequency list first, then evaluating both responses on that one list, so
 * index i means the same frequency in each filled column. Features come from two sources: analog
 * ones directly from the roots, digital ones by scanning a detail grid and refining each extreme
 * by search. These are merged into the plotted grid or reduced to a display range. No state is
 * kept between calls.
 */
#include "dsp/bode_data.h"

#include "base/error.h"
#include "base/text_format.h"
#include "dsp/digital_filter.h"
#include "dsp/sos.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sorvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Both parts are tested because the angle of an infinite value can still be finite, which would
// leave a phase without a magnitude. Either part failing makes both outputs NaN.
void to_db_and_degrees(const std::vector<Complex>& h, std::vector<double>& db,
                       std::vector<double>& deg)
{
    db.resize(h.size());
    deg.resize(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
        const bool finite = std::isfinite(h[i].real()) && std::isfinite(h[i].imag());
        db[i] = finite ? guarded_db(std::abs(h[i])) : nan;
        deg[i] = finite ? std::arg(h[i]) * 180.0 / std::numbers::pi : nan;
    }
}

}  // namespace

std::vector<Complex> digital_frequency_response(const AnalogFilter& filter,
                                                const DigitalDesign& design,
                                                std::span<const double> f_hz)
{
    const double fs = static_cast<double>(design.sample_rate_hz);
    // The comparisons are written negated so that a NaN design frequency is rejected too.
    if (!(fs > 0.0) || !(design.design_freq_hz > 0.0) || !(design.design_freq_hz < fs / 2.0))
        throw Error("The design frequency must lie between 0 and " + fixed(fs / 2.0, 1)
                    + " Hz (half the sample rate), not " + fixed(design.design_freq_hz, 1)
                    + " Hz.");
    // The very cascade that filters the recording.
    return sos_frequency_response(design_sos(filter, fs, design.design_freq_hz), f_hz, fs);
}

BodeData bode_data(const AnalogFilter& filter, int sample_rate,
                   const std::optional<DigitalDesign>& digital, std::size_t points)
{
    BodeData data;
    data.f_hz = log_frequency_grid(bode_f_lo_hz, static_cast<double>(sample_rate), points);
    to_db_and_degrees(frequency_response_hz(filter, data.f_hz), data.magnitude_db, data.phase_deg);
    if (digital)
        to_db_and_degrees(digital_frequency_response(filter, *digital, data.f_hz),
                          data.digital_magnitude_db, data.digital_phase_deg);
    return data;
}

std::vector<double> digital_detail_grid(const AnalogFilter& filter, const DigitalDesign& design,
                                        std::span<const double> grid)
{
    const double fs = static_cast<double>(design.sample_rate_hz);
    if (!(fs > 0.0) || !(design.design_freq_hz > 0.0) || !(design.design_freq_hz < fs / 2.0))
        throw Error("The design frequency must lie between 0 and " + fixed(fs / 2.0, 1)
                    + " Hz (half the sample rate), not " + fixed(design.design_freq_hz, 1)
                    + " Hz.");
    const double k = bilinear_constant(fs, design.design_freq_hz);
    const double nyquist = fs / 2.0;
    std::vector<double> f(grid.begin(), grid.end());
    constexpr std::size_t linear_points = 1024;
    // Starting at 1 leaves out 0 Hz, and the last step lands exactly on half the sample rate.
    for (std::size_t i = 1; i <= linear_points; ++i)
        f.push_back(nyquist * static_cast<double>(i) / static_cast<double>(linear_points));
    std::vector<Complex> roots = zeros(filter);
    for (const Complex& p : poles(filter))
        roots.push_back(p);
    for (const Complex& r : roots) {
        // Inverts the pre-warped mapping Im = k tan(pi f / fs). For |Im r| = k the arctangent is
        // pi / 4, so at fs = 48000 the image is 12000 Hz. Real roots map to 0 and are dropped
        // below.
        const double image = fs / std::numbers::pi * std::atan(std::abs(r.imag()) / k);
        for (const double factor : {0.999, 1.0, 1.001})
            f.push_back(image * factor);
    }
    // Must precede the sort: NaN fails v > 0 and goes here, whereas left in it would break the
    // sort's ordering. This also removes neighbours that the factor 1.001 pushed past half the
    // sample rate.
    std::erase_if(f, [nyquist](double v) { return !(v > 0.0) || v > nyquist; });
    std::sort(f.begin(), f.end());
    // Conjugate roots share one |Im r| and so give equal images, which the sort has made adjacent.
    f.erase(std::unique(f.begin(), f.end()), f.end());
    return f;
}

namespace {

// |r| / (2 pi), |Im r| / (2 pi) and the pair's extreme, for every root.
std::vector<double> root_frequencies_hz(const AnalogFilter& filter)
{
    std::vector<double> f;
    std::vector<Complex> roots = zeros(filter);
    for (const Complex& p : poles(filter))
        roots.push_back(p);
    for (const Complex& r : roots) {
        const double wn = std::abs(r);
        // A root at 0 has no place on a logarithmic axis and would make the division for zeta
        // below 0 / 0.
        if (!(wn > 0.0) || !std::isfinite(wn))
            continue;
        f.push_back(wn / (2.0 * std::numbers::pi));
        if (r.imag() != 0.0) {
            f.push_back(std::abs(r.imag()) / (2.0 * std::numbers::pi));
            // For r = -3 + 4i, wn is 5 and zeta 0.6, so the extreme lies at 5 sqrt(0.28) = 2.65
            // rad/s, or 0.42 Hz. The bound on zeta keeps the square root's argument positive.
            const double zeta = -r.real() / wn;
            if (std::abs(zeta) < std::numbers::sqrt2 / 2.0)
                f.push_back(wn * std::sqrt(1.0 - 2.0 * zeta * zeta) / (2.0 * std::numbers::pi));
        }
    }
    return f;
}

// Local extremes of the applied filter's magnitude: found on the detail
// grid, each refined by a golden-section search between its neighbours.
std::vector<double> digital_extremes_hz(const AnalogFilter& filter, const DigitalDesign& design)
{
    const double fs = static_cast<double>(design.sample_rate_hz);
    const SosFilter sos = design_sos(filter, fs, design.design_freq_hz);
    const std::vector<double> grid = log_frequency_grid(bode_f_lo_hz, fs, bode_points);
    const std::vector<double> f = digital_detail_grid(filter, design, grid);
    const std::vector<Complex> h = sos_frequency_response(sos, f, fs);
    std::vector<double> m(h.size());
    for (std::size_t i = 0; i < h.size(); ++i)
        m[i] = std::abs(h[i]);
    const auto magnitude_at = [&](double at) {
        const std::vector<double> one{at};
        return std::abs(sos_frequency_response(sos, one, fs)[0]);
    };
    // Extremes of rounding (a flat passband wobbles by 1e-12) are no
    // features: an extreme counts where it stands out from a neighbour by
    // 1e-6 relative, and the 64 most prominent are refined.
    struct Candidate {
        std::size_t i;
        double prominence;
    };
    std::vector<Candidate> candidates;
    // The two end points lack a neighbour on one side, so they are not candidates.
    for (std::size_t i = 1; i + 1 < m.size(); ++i) {
        if (!std::isfinite(m[i - 1]) || !std::isfinite(m[i]) || !std::isfinite(m[i + 1]))
            continue;
        // Strict on the left and loose on the right, so a flat top such as 1, 2, 2, 1 is counted
        // once, at its left edge.
        const bool minimum = m[i] < m[i - 1] && m[i] <= m[i + 1];
        const bool maximum = m[i] > m[i - 1] && m[i] >= m[i + 1];
        if (!minimum && !maximum)
            continue;
        // Prominence is relative to the largest of the three: 1.0, 0.2, 0.9 gives 0.8. The strict
        // test just passed means one of them is above 0, so the division is sound.
        const double top = std::max({m[i - 1], m[i], m[i + 1]});
        const double prominence = std::max(std::abs(m[i] - m[i - 1]), std::abs(m[i] - m[i + 1])) / top;
        if (top > 0.0 && prominence > 1e-6)
            candidates.push_back({i, prominence});
    }
    constexpr std::size_t max_extremes = 64;
    if (candidates.size() > max_extremes) {
        // Afterwards the candidates are in order of prominence, not frequency, so the result is
        // not sorted; callers sort or take the minimum.
        std::partial_sort(candidates.begin(), candidates.begin() + max_extremes, candidates.end(),
                          [](const Candidate& a, const Candidate& b) { return a.prominence > b.prominence; });
        candidates.resize(max_extremes);
    }
    std::vector<double> found;
    for (const Candidate& candidate : candidates) {
        const std::size_t i = candidate.i;
        const bool minimum = m[i] < m[i - 1];
        // Golden section on [f[i-1], f[i+1]], for the minimum of +-|H|.
        const double sign = minimum ? 1.0 : -1.0;
        // About 0.618, with g * g = 1 - g. On [0, 1] the inner points are 0.382 and 0.618; cutting
        // to [0, 0.618] makes the old 0.382 the new upper point, so each step needs just one new
        // evaluation.
        const double g = (std::sqrt(5.0) - 1.0) / 2.0;
        double a = f[i - 1];
        double b = f[i + 1];
        double c = b - g * (b - a);
        double d = a + g * (b - a);
        double fc = sign * magnitude_at(c);
        double fd = sign * magnitude_at(d);
        // The width is relative to b, which is positive because the detail grid holds only
        // frequencies above 0. Either branch shrinks the interval, so the loop ends even if a
        // comparison involves NaN.
        while (b - a > 1e-9 * b) {
            if (fc < fd) {
                // The order matters: b takes d before d is overwritten by c, and c is recomputed
                // from the new b.
                b = d;
                d = c;
                fd = fc;
                c = b - g * (b - a);
                fc = sign * magnitude_at(c);
            } else {
                a = c;
                c = d;
                fc = fd;
                d = a + g * (b - a);
                fd = sign * magnitude_at(d);
            }
        }
        const double best = 0.5 * (a + b);
        // The refined point, unless a grid point is better (an exact zero).
        found.push_back(sign * magnitude_at(best) <= sign * m[i] ? best : f[i]);
    }
    return found;
}

}  // namespace

std::vector<double> bode_feature_frequencies_hz(const AnalogFilter& filter, int sample_rate,
                                                const std::optional<DigitalDesign>& digital)
{
    const double nyquist = sample_rate / 2.0;
    std::vector<double> f = root_frequencies_hz(filter);
    if (digital) {
        const std::vector<double> extremes = digital_extremes_hz(filter, *digital);
        f.insert(f.end(), extremes.begin(), extremes.end());
    }
    // Digital extremes are searched up to half the design's own rate, so they are cut here to the
    // range of the rate passed in.
    std::erase_if(f, [nyquist](double v) { return !(v >= bode_f_lo_hz) || v > nyquist; });
    std::sort(f.begin(), f.end());
    f.erase(std::unique(f.begin(), f.end()), f.end());
    return f;
}

BodeData bode_data_with_features(const AnalogFilter& filter, int sample_rate,
                                 const std::optional<DigitalDesign>& digital)
{
    std::vector<double> f = log_frequency_grid(bode_f_lo_hz, static_cast<double>(sample_rate), bode_points);
    const std::vector<double> features = bode_feature_frequencies_hz(filter, sample_rate, digital);
    f.insert(f.end(), features.begin(), features.end());
    std::sort(f.begin(), f.end());
    f.erase(std::unique(f.begin(), f.end()), f.end());
    BodeData data;
    data.f_hz = std::move(f);
    to_db_and_degrees(frequency_response_hz(filter, data.f_hz), data.magnitude_db, data.phase_deg);
    if (digital)
        to_db_and_degrees(digital_frequency_response(filter, *digital, data.f_hz), data.digital_magnitude_db,
                          data.digital_phase_deg);
    return data;
}

FrequencyRange fit_to_h_range(const AnalogFilter& filter, int sample_rate, const std::optional<DigitalDesign>& digital)
{
    const double nyquist = sample_rate / 2.0;
    std::vector<double> f = root_frequencies_hz(filter);
    if (digital) {
        const std::vector<double> extremes = digital_extremes_hz(filter, *digital);
        f.insert(f.end(), extremes.begin(), extremes.end());
    }
    // Unlike the feature list, this keeps features below 0.01 Hz, which pull the lower edge down
    // to its limit, and drops one exactly at half the sample rate.
    std::erase_if(f, [nyquist](double v) { return !(v > 0.0) || v >= nyquist; });
    if (f.empty())
        return {bode_f_lo_hz, nyquist};
    const double lowest = *std::min_element(f.begin(), f.end());
    // With a rate of 48000, a lowest feature at 1000 Hz gives 100 Hz to 24000 Hz. The clamp needs
    // its bounds in order, which holds from a rate of 1 up; at 0 or less, f is already empty.
    return {std::clamp(lowest / 10.0, bode_f_lo_hz, nyquist / 10.0), nyquist};
}

std::vector<double> level_crossings_hz(std::span<const double> f_hz,
                                       std::span<const double> magnitude_db, double below_max_db)
{
    std::vector<double> crossings;
    const std::size_t n = std::min(f_hz.size(), magnitude_db.size());
    double top = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(magnitude_db[i]))
            top = std::max(top, magnitude_db[i]);
    // With no finite magnitude there is no maximum to measure from, so there are no crossings.
    if (!std::isfinite(top))
        return crossings;
    const double level = top - below_max_db;
    for (std::size_t i = 1; i < n; ++i) {
        const double a = magnitude_db[i - 1];
        const double b = magnitude_db[i];
        // With the level at -3 dB, -2 dB at 100 Hz and -4 dB at 110 Hz give 100 + 10 * (-1) / (-2)
        // = 105 Hz. The ends lie on different sides, so b - a is not 0, and a NaN end fails both
        // tests, so gaps yield nothing.
        if ((a > level && b <= level) || (a <= level && b > level))
            crossings.push_back(f_hz[i - 1] + (f_hz[i] - f_hz[i - 1]) * (level - a) / (b - a));
    }
    return crossings;
}

std::vector<double> corner_frequencies_hz(const AnalogFilter& filter, int sample_rate)
{
    // Feature frequencies are not merged in, so the maximum that sets the level is the highest
    // grid sample.
    const BodeData grid = bode_data(filter, sample_rate, std::nullopt, 2000);
    return level_crossings_hz(grid.f_hz, grid.magnitude_db);
}

}  // namespace sorvane
