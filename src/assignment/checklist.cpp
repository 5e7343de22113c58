/*
 * Measures a list of assignment criteria on a filter design and, when one is given, on a filtered
 * sound, then turns the results into points and text. session_checklist picks the inputs out of
 * the session state and hands them to measure_checklist, which runs the criteria one by one
 * through measure_value. A criterion without a value is signalled by a thrown Error, which
 * measure_checklist catches and keeps as that result's note. The criteria on the sound rest on two
 * vectorised kernels, one for the level of a tone and one for the signal-to-noise ratio, which can
 * take two signals in a single pass over the samples. carry_sound_results can then fill pending
 * entries from an earlier checklist, and checklist_text renders whatever the results hold.
 */
#include "assignment/checklist.h"

#include "base/error.h"
#include "base/vector_clones.h"
#include "dsp/bode_data.h"
#include "dsp/digital_filter.h"
#include "dsp/report.h"
#include "dsp/sos.h"
#include "dsp/stability.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace sorvane {
namespace {

// 1001 points make 1000 equal steps with both ends included, so a band from 0 to 500 Hz is sampled
// every 0.5 Hz. Whatever the response does between two points does not enter the ripple or
// attenuation.
constexpr std::size_t band_points = 1001;
constexpr std::size_t reference_points = 2000;
// Lower end of the logarithmic reference grid; it has to be above 0, which a logarithmic scale
// cannot reach.
constexpr double reference_f_lo_hz = 0.01;

// %g keeps six significant digits and drops trailing zeros: 24000.0 gives "24000", 0.5 gives "0.5"
// and 1234567.0 gives "1.23457e+06".
std::string compact(double value)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// Two decimals; a value that rounds to zero reads "0.00", never "-0.00".
std::string fixed2(double value)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    const std::string text = buffer;
    return text == "-0.00" ? "0.00" : text;
}

// Each unit brings its own leading space, so callers append it directly to the number and a kind
// without a unit adds nothing. The switch has no default, which lets the compiler warn when a new
// kind is not handled; the return after it covers values outside the enumeration.
std::string_view unit_of(CriterionKind kind)
{
    switch (kind) {
    case CriterionKind::gain_at:
    case CriterionKind::passband_ripple:
    case CriterionKind::stopband_attenuation:
    case CriterionKind::snr_improvement:
    case CriterionKind::hum_reduction: return " dB";
    case CriterionKind::overshoot: return " %";
    case CriterionKind::settling_time: return " s";
    case CriterionKind::stable:
    case CriterionKind::order: return "";
    }
    return "";
}

// The magnitudes in dB of the measured filter at `f_hz`; throws
// sorvane::Error when the digital form cannot be made.
std::vector<double> gains_db(const ResolvedCriterion& c, const DesignUnderTest& design,
                             const std::vector<double>& f_hz)
{
    // Any measure other than analog takes the digital response here.
    const std::vector<Complex> response =
        c.measure == Measure::analog
            ? frequency_response_hz(design.filter, f_hz)
            : digital_frequency_response(design.filter, DigitalDesign{design.sample_rate, design.design_freq_hz}, f_hz);
    std::vector<double> out;
    out.reserve(response.size());
    for (const Complex& h : response) {
        // A non-finite gain must not get through: NaN compares false with everything, so the
        // minimum and maximum that measure_value takes over these gains would be meaningless.
        if (!std::isfinite(h.real()) || !std::isfinite(h.imag()))
            throw Error("the filter has a pole on the unit circle (or the imaginary axis) within the band");
        out.push_back(guarded_db(std::abs(h)));
    }
    return out;
}

std::vector<double> linear_grid(double lo, double hi)
{
    std::vector<double> f(band_points);
    for (std::size_t i = 0; i < band_points; ++i)
        f[i] = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(band_points - 1);
    // The formula can miss hi by a rounding error. Setting it exactly keeps the last point from
    // passing half the sample rate when usable_band has cut the band there.
    f.back() = hi;
    return f;
}

// The band limited to what the measure can see: a digital filter ends at
// half the sample rate. Throws when nothing of the band is left.
std::pair<double, double> usable_band(const ResolvedCriterion& c, const DesignUnderTest& design, double lo, double hi)
{
    const double nyquist = design.sample_rate / 2.0;
    // At 8000 Hz a digital band of 3000 to 5000 Hz becomes 3000 to 4000 Hz, and one starting at
    // 4000 Hz throws. An analog band passes unchanged, since H(s) has no upper frequency limit.
    if (c.measure == Measure::digital) {
        if (lo >= nyquist)
            throw Error("the band starts at or above half the sample rate (" + compact(nyquist) + " Hz)");
        hi = std::min(hi, nyquist);
    }
    return {lo, hi};
}

// Stricter than usable_band, which lets a band end exactly at half the sample rate: at 48000 Hz a
// single frequency of 24000 Hz is refused here and 23999 Hz is accepted.
void check_frequency(const DesignUnderTest& design, double f_hz)
{
    if (f_hz >= design.sample_rate / 2.0)
        throw Error(compact(f_hz) + " Hz is not below half the sample rate (" + compact(design.sample_rate / 2.0) +
                    " Hz)");
}

// The order is the degree of the denominator once leading zeros are dropped: coefficients 0, 1, 2,
// 5 leave 1, 2, 5 and so give 2. The check for an empty list keeps the unsigned size() - 1 from
// wrapping round to a huge number.
std::size_t pole_count(const AnalogFilter& filter)
{
    const std::vector<double> den = without_leading_zeros(filter.den);
    return den.empty() ? 0 : den.size() - 1;
}

bool digital_stable(const DesignUnderTest& design)
{
    const AnalogFilter& h = design.filter;
    if (h.num.size() == 1 && h.den.size() == 1)
        return true;   // the pure gain is applied as it is
    // Maps the poles of H(s) through the bilinear transform for this sample rate and design
    // frequency. They must lie strictly inside the unit circle, so a pole exactly on it counts as
    // unstable; with no poles all_of is true and the filter is stable.
    const Zpk digital =
        bilinear_zpk(analog_zpk(h), bilinear_constant(design.sample_rate, design.design_freq_hz));
    return std::all_of(digital.poles.begin(), digital.poles.end(), [](Complex p) { return std::abs(p) < 1.0; });
}

// Also refuses missing and empty signals. The null tests must stay ahead of the size comparisons,
// which dereference the pointers.
void require_sound_lengths(const SoundUnderTest& sound)
{
    if (!sound.clean || !sound.working || !sound.filtered || sound.clean->size() != sound.working->size() ||
        sound.filtered->size() != sound.working->size() || sound.working->empty())
        throw Error("the recording, the working signal and the filtered result differ in length");
}

// The value of one criterion; throws sorvane::Error saying why there is none.
double measure_value(const ResolvedCriterion& c, const DesignUnderTest& design, const SoundUnderTest* sound)
{
    // Precondition: `sound` may be null only for kinds that do not use it. measure_checklist holds
    // back a criterion without sound by looking at its measure, not its kind, so snr_improvement
    // and hum_reduction must carry Measure::sound.
    switch (c.kind) {
    case CriterionKind::gain_at: {
        if (c.measure == Measure::digital)
            check_frequency(design, c.frequency_hz);
        return gains_db(c, design, {c.frequency_hz}).front();
    }
    case CriterionKind::passband_ripple: {
        const auto [lo, hi] = usable_band(c, design, c.band_low_hz, c.band_high_hz);
        const std::vector<double> g = gains_db(c, design, linear_grid(lo, hi));
        const auto [min, max] = std::minmax_element(g.begin(), g.end());
        // Peak to peak over the band, regardless of the absolute level: gains between -1.5 and 0.5
        // dB give a ripple of 2 dB.
        return *max - *min;
    }
    case CriterionKind::stopband_attenuation: {
        const auto [lo, hi] = usable_band(c, design, c.band_low_hz, c.band_high_hz);
        const std::vector<double> stop = gains_db(c, design, linear_grid(lo, hi));
        std::vector<double> reference_grid;
        // Both passband edges are needed for a passband reference; with either one absent the
        // reference is the highest gain over a wide logarithmic grid.
        if (c.passband_low_hz && c.passband_high_hz) {
            const auto [plo, phi] = usable_band(c, design, *c.passband_low_hz, *c.passband_high_hz);
            reference_grid = linear_grid(plo, phi);
        } else {
            reference_grid = log_frequency_grid(reference_f_lo_hz, design.sample_rate, reference_points);
        }
        const std::vector<double> pass = gains_db(c, design, reference_grid);
        // Worst case of the stopband against the best of the reference: a highest passband gain of
        // -0.1 dB and a highest stopband gain of -45.3 dB give 45.2 dB.
        return *std::max_element(pass.begin(), pass.end()) - *std::max_element(stop.begin(), stop.end());
    }
    case CriterionKind::stable:
        // Yes and no travel as 1.0 and 0.0 so that every kind returns a double; measure_checklist
        // and value_words read them back by comparing with 0.5.
        if (c.measure == Measure::analog)
            return stability(design.filter) == Stability::stable ? 1.0 : 0.0;
        return digital_stable(design) ? 1.0 : 0.0;
    case CriterionKind::order: return static_cast<double>(pole_count(design.filter));
    case CriterionKind::overshoot:
    case CriterionKind::settling_time: {
        const std::optional<StepFigures> step = step_figures(design.filter);
        // The order of these checks matters. Without settling there is no final value, and with a
        // final value of 0 neither a percentage of it nor a 2 % band around it means anything. A
        // missing settling time is tested last, so that it does not cost the overshoot criterion
        // its value.
        if (!step || step->settling != Settling::settles)
            throw Error("H(s) is not stable, so its step response does not settle");
        if (step->zero_steady_state)
            throw Error("the step response of H(s) settles at 0, so it has no overshoot or settling time");
        if (c.kind == CriterionKind::overshoot)
            return step->overshoot_percent;
        if (!step->settling_time_s)
            throw Error("the step response of H(s) does not enter its 2 % band within the time computed");
        return *step->settling_time_s;
    }
    case CriterionKind::snr_improvement: {
        require_sound_lengths(*sound);
        const auto [before, after] = scale_free_snrs_db(*sound->working, *sound->filtered, *sound->clean);
        // An infinite ratio beforehand means the working signal is a scaled copy of the clean one,
        // so the difference below would be -inf or NaN rather than an improvement.
        if (std::isinf(before) && before > 0.0)
            throw Error("the working signal carries no noise, so there is nothing to improve");
        const double value = after - before;
        // Happens for a silent clean recording, for instance: both ratios are then -inf, and -inf
        // minus -inf is NaN.
        if (std::isnan(value))
            throw Error("the signal-to-noise ratio cannot be measured on this sound");
        return value;
    }
    case CriterionKind::hum_reduction: {
        require_sound_lengths(*sound);
        check_frequency(design, c.frequency_hz);
        // Written as a negated comparison so that NaN is refused too; the logarithm below needs a
        // positive factor.
        if (!(sound->output_scale > 0.0))
            throw Error("the filtered result is silent");
        const auto [before, filtered] =
            tone_levels_db(*sound->working, *sound->filtered, design.sample_rate, c.frequency_hz);
        // Takes the peak scaling back out, so that turning the whole result down does not count as
        // removing hum. With a scale of 0.5 and a filtered level of -46 dB, the filter's own
        // output was at about -39.98 dB; from -20 dB before, that is a reduction of 19.98 dB, not
        // 26.
        const double after = filtered - 20.0 * std::log10(sound->output_scale);
        return before - after;
    }
    }
    throw Error("unknown criterion");
}

// Formats values and margins alike. An order is a whole number, so it reads "2" and not "2.00".
std::string fixed_unit(const ResolvedCriterion& c, double value)
{
    if (c.kind == CriterionKind::order)
        return compact(value);
    return fixed2(value) + std::string(unit_of(c.kind));
}

}  // namespace

namespace {

// Four doubles, one per lane, added and multiplied lane by lane (each lane
// rounded as a double on its own).
using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
// Must agree with the vector size of Lanes. The four-element initialisers and the lane sums
// further down are also written out for exactly four.
constexpr std::size_t lane_count = 4;

// The level of tone_level_db for `count` signals of the same length n >= 2
// at once: the window and the rotation are stepped once for all of them,
// and each signal's sums are the very ones it gets on its own.
//
// The sum of w[i] x[i] e^{-j 2 pi f i / fs} with the Hann window
// w[i] = 0.5 - 0.5 cos(2 pi i / (n - 1)), in real arithmetic, four samples
// at a time on separate rotations so that they do not wait for each other.
// Every rotation starts exactly at each block, so that rounding does not
// pile up over millions of samples.
template <std::size_t count>
[[gnu::always_inline]] inline std::array<double, count>
tone_levels(const std::array<const float*, count>& signals, std::size_t n, int sample_rate, double frequency_hz)
{
    // A multiple of lane_count, so only the last block can leave samples over for the scalar loop.
    // It also bounds the drift: a rotation is stepped at most 1024 times before it is computed
    // afresh.
    constexpr std::size_t block = 4096;
    constexpr double two_pi = 2.0 * std::numbers::pi;
    const long double cycles_per_sample = static_cast<long double>(frequency_hz) / sample_rate;
    const long double window_per_sample = 1.0L / static_cast<long double>(n - 1);
    // Each lane handles every fourth sample, so one step turns it by four samples' worth of angle.
    // For 50 Hz at 8000 Hz that is 4 * 0.00625 = 0.025 turns, negative for the transform's e^{-j};
    // the window's cosine turns forwards.
    const double step_angle = -two_pi * static_cast<double>(cycles_per_sample * lane_count);
    const double window_step_angle = two_pi * static_cast<double>(window_per_sample * lane_count);
    const double step_re = std::cos(step_angle), step_im = std::sin(step_angle);
    const double wstep_re = std::cos(window_step_angle), wstep_im = std::sin(window_step_angle);
    std::array<double, count> sum_re{}, sum_im{};
    double window_sum = 0.0;
    for (std::size_t start = 0; start < n; start += block) {
        Lanes p_re, p_im, w_re, w_im;
        for (std::size_t k = 0; k < lane_count; ++k) {
            const long double i = static_cast<long double>(start + k);
            // Only the fraction of a turn matters, and removing the whole turns before the
            // conversion to double keeps its digits at large i. For 50 Hz at 48000 Hz, sample 4096
            // is at 4.2667 turns, which leaves 0.2667.
            const double turns = static_cast<double>(std::fmod(cycles_per_sample * i, 1.0L));
            const double window_turns = static_cast<double>(std::fmod(window_per_sample * i, 1.0L));
            p_re[k] = std::cos(-two_pi * turns);
            p_im[k] = std::sin(-two_pi * turns);
            w_re[k] = std::cos(two_pi * window_turns);
            w_im[k] = std::sin(two_pi * window_turns);
        }
        std::array<Lanes, count> acc_re{}, acc_im{};
        Lanes acc_w{};
        const std::size_t end = std::min(n, start + block);
        std::size_t i = start;
        for (; i + lane_count <= end; i += lane_count) {
            const Lanes w = 0.5 - 0.5 * w_re;
            for (std::size_t s = 0; s < count; ++s) {
                const float* const x = signals[s] + i;
                const Lanes wx = w * Lanes{static_cast<double>(x[0]), static_cast<double>(x[1]),
                                           static_cast<double>(x[2]), static_cast<double>(x[3])};
                acc_re[s] += wx * p_re;
                acc_im[s] += wx * p_im;
            }
            acc_w += w;
            // The new real part waits in a temporary because the imaginary part still needs the
            // old one. The window's rotation below does the same.
            const Lanes pr = p_re * step_re - p_im * step_im;
            p_im = p_re * step_im + p_im * step_re;
            p_re = pr;
            const Lanes wr = w_re * wstep_re - w_im * wstep_im;
            w_im = w_re * wstep_im + w_im * wstep_re;
            w_re = wr;
        }
        // After the last full group the rotations already stand at the next four samples, so lane
        // k holds the phase of leftover sample k. With n = 4099 the second block has no full
        // group, and samples 4096 to 4098 use lanes 0 to 2.
        for (std::size_t k = 0; i < end; ++i, ++k) {
            const double w = 0.5 - 0.5 * w_re[k];
            for (std::size_t s = 0; s < count; ++s) {
                const double wx = w * static_cast<double>(signals[s][i]);
                acc_re[s][k] += wx * p_re[k];
                acc_im[s][k] += wx * p_im[k];
            }
            acc_w[k] += w;
        }
        for (std::size_t k = 0; k < lane_count; ++k) {
            for (std::size_t s = 0; s < count; ++s) {
                sum_re[s] += acc_re[s][k];
                sum_im[s] += acc_im[s][k];
            }
            window_sum += acc_w[k];
        }
    }
    // A sine of amplitude A sums to about A / 2 times the window's sum, its other half lying at
    // the negative frequency. Doubling and dividing by window_sum therefore gives back A, whatever
    // the length of the signal.
    std::array<double, count> level{};
    for (std::size_t s = 0; s < count; ++s)
        level[s] = guarded_db(2.0 * std::hypot(sum_re[s], sum_im[s]) / window_sum);
    return level;
}

}  // namespace

SORVANE_VECTOR_CLONES double tone_level_db(const Samples& signal, int sample_rate, double frequency_hz)
{
    // The window divides by n - 1, which is 0 for one sample and wraps round for none, so such
    // signals read as zero amplitude.
    if (signal.size() < 2)
        return guarded_db(0.0);
    return tone_levels<1>({signal.data()}, signal.size(), sample_rate, frequency_hz)[0];
}

SORVANE_VECTOR_CLONES std::pair<double, double> tone_levels_db(const Samples& first, const Samples& second,
                                                               int sample_rate, double frequency_hz)
{
    // The shared pass uses one window and one length for both signals, so unequal lengths go
    // through the single version, which also handles signals too short to measure.
    if (first.size() != second.size() || first.size() < 2)
        return {tone_level_db(first, sample_rate, frequency_hz), tone_level_db(second, sample_rate, frequency_hz)};
    const std::array<double, 2> level =
        tone_levels<2>({first.data(), second.data()}, first.size(), sample_rate, frequency_hz);
    return {level[0], level[1]};
}

namespace {

// The sums of scale_free_snr_db for `count` signals against one reference,
// in one pass over all of them: four sums at a time (|s|^2, <s, r>, |r|^2),
// each signal's exactly as on its own.
struct SnrSums {
    double signal_energy = 0.0;
    double cross = 0.0;
};

// Reads n samples from each signal and from the reference, so n must not exceed the shortest of
// them; n = 0 leaves all sums at 0. The reference's energy is the same for every signal and comes
// back once, through reference_energy.
template <std::size_t count>
[[gnu::always_inline]] inline std::array<SnrSums, count>
snr_sums(const std::array<const float*, count>& signals, const float* reference, std::size_t n,
         double& reference_energy)
{
    std::array<Lanes, count> ss{}, sr{};
    Lanes rr{};
    std::size_t i = 0;
    for (; i + lane_count <= n; i += lane_count) {
        const float* const rf = reference + i;
        const Lanes r{static_cast<double>(rf[0]), static_cast<double>(rf[1]), static_cast<double>(rf[2]),
                      static_cast<double>(rf[3])};
        for (std::size_t k = 0; k < count; ++k) {
            const float* const sf = signals[k] + i;
            const Lanes v{static_cast<double>(sf[0]), static_cast<double>(sf[1]), static_cast<double>(sf[2]),
                          static_cast<double>(sf[3])};
            ss[k] += v * v;
            sr[k] += v * r;
        }
        rr += r * r;
    }
    // At most three samples are left, so `lane` stays within the vector. With n = 10, two groups
    // cover samples 0 to 7, and samples 8 and 9 go to lanes 0 and 1.
    for (std::size_t lane = 0; i < n; ++i, ++lane) {
        const double r = reference[i];
        for (std::size_t k = 0; k < count; ++k) {
            const double v = signals[k][i];
            ss[k][lane] += v * v;
            sr[k][lane] += v * r;
        }
        rr[lane] += r * r;
    }
    std::array<SnrSums, count> out;
    for (std::size_t k = 0; k < count; ++k)
        out[k] = {ss[k][0] + ss[k][1] + ss[k][2] + ss[k][3], sr[k][0] + sr[k][1] + sr[k][2] + sr[k][3]};
    reference_energy = rr[0] + rr[1] + rr[2] + rr[3];
    return out;
}

// rest = |s|^2 - <s, r>^2 / |r|^2. The cancellation costs about 1e-16 of
// |s|^2, far below the rest of any SNR under 100 dB.
double snr_of_sums(const SnrSums& sums, double reference_energy)
{
    // A silent reference can explain nothing of the signal; returning here also avoids the
    // division by zero below.
    if (reference_energy == 0.0)
        return -std::numeric_limits<double>::infinity();
    // For a signal energy of 101, a cross sum of 100 and a reference energy of 100, the fitted
    // part is 100 and the rest 1, which gives 20 dB. Rounding can push the rest slightly below 0,
    // hence the clamp.
    const double fitted = sums.cross * sums.cross / reference_energy;
    const double rest = std::max(0.0, sums.signal_energy - fitted);
    // Has to come before the test for a vanishing rest: a silent signal has both parts at 0 and
    // would otherwise be reported as +inf.
    if (fitted == 0.0)
        return -std::numeric_limits<double>::infinity();
    // A rest this small relative to the signal is indistinguishable from rounding error, so a
    // ratio of about 150 dB or more counts as a perfect fit.
    if (rest <= sums.signal_energy * 1e-15)
        return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(fitted / rest);
}

}  // namespace

SORVANE_VECTOR_CLONES double scale_free_snr_db(const Samples& signal, const Samples& reference)
{
    double reference_energy = 0.0;
    // Signals of different length are compared over the part they share; samples beyond the
    // shorter one are ignored.
    const std::array<SnrSums, 1> sums =
        snr_sums<1>({signal.data()}, reference.data(), std::min(signal.size(), reference.size()), reference_energy);
    return snr_of_sums(sums[0], reference_energy);
}

SORVANE_VECTOR_CLONES std::pair<double, double> scale_free_snrs_db(const Samples& first, const Samples& second,
                                                                   const Samples& reference)
{
    // Each signal is compared over its own common length with the reference, so two lengths can
    // mean two different reference energies and cannot share a pass.
    if (first.size() != second.size())
        return {scale_free_snr_db(first, reference), scale_free_snr_db(second, reference)};
    double reference_energy = 0.0;
    const std::array<SnrSums, 2> sums = snr_sums<2>({first.data(), second.data()}, reference.data(),
                                                    std::min(first.size(), reference.size()), reference_energy);
    return {snr_of_sums(sums[0], reference_energy), snr_of_sums(sums[1], reference_energy)};
}

std::string limit_words(const ResolvedCriterion& c)
{
    const std::string unit(unit_of(c.kind));
    // Tested first, since either one-sided branch below would drop the other limit.
    if (c.minimum && c.maximum)
        return "between " + compact(*c.minimum) + " and " + compact(*c.maximum) + unit;
    if (c.maximum)
        return "≤ " + compact(*c.maximum) + unit;
    if (c.minimum)
        return "≥ " + compact(*c.minimum) + unit;
    return "";
}

// "of H(s)" marks the analog measure for the kinds that can be taken on either form. Order,
// overshoot and settling time carry no mark, as measure_value takes them from H(s) whatever the
// measure says.
std::string criterion_words(const ResolvedCriterion& c)
{
    const std::string of_h = c.measure == Measure::analog ? " of H(s)" : "";
    const std::string band = compact(c.band_low_hz) + "–" + compact(c.band_high_hz) + " Hz";
    switch (c.kind) {
    case CriterionKind::gain_at: return "gain" + of_h + " at " + compact(c.frequency_hz) + " Hz";
    case CriterionKind::passband_ripple: return "ripple" + of_h + " over " + band;
    case CriterionKind::stopband_attenuation: return "attenuation" + of_h + " over " + band;
    case CriterionKind::stable: return c.measure == Measure::analog ? "H(s) stable" : "filter stable";
    case CriterionKind::order: return "order";
    case CriterionKind::overshoot: return "step overshoot";
    case CriterionKind::settling_time: return "settling time (2 %)";
    case CriterionKind::snr_improvement: return "SNR improvement";
    case CriterionKind::hum_reduction: return "hum at " + compact(c.frequency_hz) + " Hz reduced by";
    }
    return "";
}

std::string value_words(const ResolvedCriterion& c, double value)
{
    if (c.kind == CriterionKind::stable)
        return value > 0.5 ? "yes" : "no";
    if (c.kind == CriterionKind::order)
        return compact(value);
    return fixed_unit(c, value);
}

Checklist measure_checklist(const std::vector<ResolvedCriterion>& criteria, const DesignUnderTest& design,
                            const SoundUnderTest* sound)
{
    Checklist checklist;
    for (const ResolvedCriterion& c : criteria) {
        CriterionResult result;
        result.criterion = c;
        // Counted before anything can go wrong, so pending and failed criteria still weigh in the
        // possible total.
        checklist.possible_points += c.points;
        if (c.measure == Measure::sound && !sound) {
            result.pending = true;
            result.note = "measured when the filter is applied";
            checklist.results.push_back(std::move(result));
            continue;
        }
        // One try block per criterion, so a failure leaves its reason in the note and the rest are
        // still measured. Only sorvane's Error is caught; other exceptions leave the function.
        try {
            const double value = measure_value(c, design, sound);
            result.value = value;
            if (c.kind == CriterionKind::stable) {
                result.passed = value > 0.5;
            } else {
                // With limits -1 and 1 and a value of 0.4, the maximum leaves 0.6 and the minimum
                // 1.4, so the margin is 0.6. A criterion with neither limit gets no margin and
                // does not pass.
                std::optional<double> margin;
                if (c.maximum)
                    margin = *c.maximum - value;
                if (c.minimum)
                    margin = margin ? std::min(*margin, value - *c.minimum) : value - *c.minimum;
                result.margin = margin;
                result.passed = margin && *margin >= 0.0;
            }
        } catch (const Error& e) {
            result.note = e.what();
        }
        if (result.passed)
            result.points = c.points;
        checklist.total_points += result.points;
        checklist.results.push_back(std::move(result));
    }
    return checklist;
}

Checklist session_checklist(const std::vector<ResolvedCriterion>& criteria, const SessionState& state)
{
    // Even the criteria on H alone wait here, because a design needs both the filter and the
    // sample rate.
    if (!state.sample_rate || !state.current_filter) {
        Checklist checklist;
        for (const ResolvedCriterion& c : criteria) {
            CriterionResult r;
            r.criterion = c;
            r.pending = true;
            r.note = "apply a filter to measure";
            checklist.possible_points += c.points;
            checklist.results.push_back(std::move(r));
        }
        return checklist;
    }
    const DesignUnderTest design{*state.current_filter, state.design_freq_hz, *state.sample_rate};
    if (!state.filtered_audio)
        return measure_checklist(criteria, design, nullptr);
    // Borrows the state's buffers, which must stay alive until measure_checklist returns. A
    // missing clean or working signal is left null and ends up as a note through
    // require_sound_lengths. Without a recorded scale, 1.0 means a correction of 0 dB.
    const SoundUnderTest sound{state.clean_recording.get(), state.working_signal.get(), state.filtered_audio.get(),
                               state.output_scale.value_or(1.0)};
    return measure_checklist(criteria, design, &sound);
}

std::optional<std::string> recording_mismatch(const Assignment& assignment, const std::filesystem::path& loaded,
                                              const std::optional<std::string>& loaded_sha256,
                                              const std::optional<std::string>& expected_sha256)
{
    const std::string name = std::filesystem::path(assignment.recording_text).filename().string();
    const auto lower = [](std::string text) {
        // tolower is undefined for negative values other than EOF, which a plain char can hold,
        // hence the cast. Lower-casing makes hashes written with A-F and a-f compare equal.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // Compares the paths as text: relative ones are taken from the current directory and
    // "a/../b.wav" equals "b.wav", but symbolic links are not resolved.
    const bool same_path = std::filesystem::absolute(loaded).lexically_normal() ==
                           std::filesystem::absolute(assignment.recording_path).lexically_normal();
    // With both hashes the content decides: equal hashes match under any path, and the path only
    // selects which message explains a difference. The path decides by itself only when a hash is
    // missing.
    if (loaded_sha256 && expected_sha256) {
        if (lower(*loaded_sha256) == lower(*expected_sha256))
            return std::nullopt;
        if (same_path)
            return "The loaded recording " + name + " is not the one this assignment was written for (its contents "
                   "differ from the assignment's recording_sha256): the checklist measures a different sound. Put "
                   "back the assignment's " + name + " and load it again to measure what will be graded.";
    } else if (same_path) {
        return std::nullopt;
    }
    return "The loaded recording is not this assignment's (" + name + "): the checklist measures a different "
           "sound. Load " + name + " to measure what will be graded.";
}

void carry_sound_results(Checklist& checklist, const Checklist& earlier)
{
    // Results are paired by position, so lists of different length cannot be matched and the
    // checklist stays as it is.
    if (earlier.results.size() != checklist.results.size())
        return;
    // Rebuilt from scratch, since a carried result brings its points in place of a pending one's
    // 0. The possible points stay the same.
    checklist.total_points = 0.0;
    for (std::size_t i = 0; i < checklist.results.size(); ++i) {
        CriterionResult& now = checklist.results[i];
        // Only a pending entry is replaced, so values just measured on the current design are
        // kept. The ids must agree as well, and an earlier result that was itself pending has
        // nothing to offer.
        if (now.pending && !earlier.results[i].pending && now.criterion.id == earlier.results[i].criterion.id) {
            now = earlier.results[i];
            now.note = now.note.empty() ? "as last applied; measured again on release"
                                        : now.note + " (as last applied)";
        }
        checklist.total_points += now.points;
    }
}

// A passed criterion "notch" of 2 points, measured digitally, reads "✓ notch: gain at 50 Hz ≤ -20
// dB: -45.20 dB, margin 25.20 dB — 2 / 2 points". A pending one shows its note in place of the
// value, and a failed measurement shows "not measured" with the reason.
std::string checklist_text(const Checklist& checklist)
{
    std::string out;
    for (const CriterionResult& r : checklist.results) {
        const ResolvedCriterion& c = r.criterion;
        std::string line = r.pending ? "… " : r.passed ? "✓ " : "✗ ";
        line += c.id + ": " + criterion_words(c);
        const std::string limit = limit_words(c);
        if (!limit.empty())
            line += " " + limit;
        if (r.value) {
            line += ": " + value_words(c, *r.value);
            if (r.margin)
                line += ", margin " + fixed_unit(c, *r.margin);
        } else if (r.pending) {
            line += ": " + r.note;
        } else {
            line += ": not measured (" + r.note + ")";
        }
        line += " — " + compact(r.points) + " / " + compact(c.points) + " points";
        // measure_checklist leaves the note empty when there is a value, so this remark appears
        // for results that carry_sound_results brought over. Notes without a value were already
        // printed above.
        if (r.value && !r.note.empty())
            line += " (" + r.note + ")";
        out += line + "\n";
    }
    out += "Total: " + compact(checklist.total_points) + " / " + compact(checklist.possible_points) + " points\n";
    return out;
}

}  // namespace sorvane
