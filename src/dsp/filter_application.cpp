#include "dsp/filter_application.h"

#include "base/error.h"
#include "base/float_scan.h"
#include "base/huge_pages.h"
#include "base/number_parse.h"
#include "base/text_format.h"
#include "base/trim.h"
#include "dsp/digital_filter.h"
#include "dsp/sos.h"
#include "dsp/stability.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {
namespace {

std::string hertz(double value)
{
    // 22050 rather than 22050.0; an odd rate gives 11025.5.
    if (value == std::floor(value))
        return std::to_string(static_cast<long long>(value));
    std::string text = std::to_string(value);
    while (text.back() == '0')
        text.pop_back();
    return text;
}

// Makes `storage` n samples long, reusing its memory when it has room (the
// values left in it are overwritten by the caller) and advising fresh memory
// for huge pages otherwise.
void size_storage(Samples& storage, std::size_t n)
{
    if (storage.capacity() < n)
        storage = large_vector<float>(n);
    else
        storage.resize(n);
}

// y before the peak scaling, already converted to float, written over
// `storage`; values beyond the float range are NaN. `peak` receives
// peak_of_finite of it.
Samples unscaled_output(const AnalogFilter& filter, const Samples& x, int sample_rate, double design_freq_hz,
                        Samples storage, Peak& peak, Progress* progress)
{
    size_storage(storage, x.size());
    check_progress(progress);
    if (filter.num.size() == 1 && filter.den.size() == 1) {
        // Pure gain: no transform, no filtering.
        const DigitalFilter gain{{filter.num[0] / filter.den[0]}, {1.0}};
        filter_signal_to_float(gain, x, storage);
        peak = peak_of_finite(storage);
        return storage;
    }
    try {
        const SosFilter sos = design_sos(filter, static_cast<double>(sample_rate), design_freq_hz);
        peak = sos_filter_signal_to_float(sos, x, storage, progress);
    } catch (const std::exception&) {
        if (filter.num == filter.den) {
            std::copy(x.begin(), x.end(), storage.begin());
            peak = peak_of_finite(storage);
            return storage;
        }
        throw;
    }
    return storage;
}

}  // namespace

double parse_design_frequency(std::string_view text, int sample_rate)
{
    const double nyquist = sample_rate / 2.0;
    text = trim(text);
    const auto value = read_number(text);
    if (!value || !(*value > 0.0) || !(*value < nyquist)) {
        throw Error("Design frequency must be a number greater than 0 and less than " + hertz(nyquist) +
                    " Hz (half the sample rate), not '" + std::string(text) + "'");
    }
    return *value;
}

bool numerator_all_zero(const AnalogFilter& filter)
{
    return std::all_of(filter.num.begin(), filter.num.end(), [](double v) { return v == 0.0; });
}

std::optional<std::string> refusal_of(const AnalogFilter& filter)
{
    if (denominator_all_zero(filter))
        return "Denominator cannot be all zeros";
    if (numerator_all_zero(filter))
        return "The numerator is all zeros: H(s) = 0 turns the recording into silence. "
               "Enter at least one non-zero numerator coefficient, e.g. num=[1]";
    // Identical num and den are H = 1 whatever den holds.
    if (filter.num != filter.den && stability(filter) == Stability::unstable) {
        const std::vector<Complex> p = poles(filter);
        const auto worst = std::max_element(p.begin(), p.end(),
                                            [](const Complex& a, const Complex& b) { return a.real() < b.real(); });
        std::string where = shortest_repr(worst->real());
        if (worst->imag() != 0.0)
            where += (worst->imag() < 0 ? " - " : " + ") + shortest_repr(std::abs(worst->imag())) + "j";
        return "H(s) is unstable: its pole at s = " + where +
               " has a positive real part, so its output grows without bound and it is not applied. "
               "Move every pole into the left half-plane (negative real part)";
    }
    return std::nullopt;
}

bool denominator_all_zero(const AnalogFilter& filter)
{
    for (double v : filter.den) {
        if (!(std::fabs(v) <= 1e-12))
            return false;
    }
    return true;
}

SampleBuffer apply_filter(const AnalogFilter& filter, const Samples& working_signal, int sample_rate,
                          double design_freq_hz)
{
    return apply_filter_scaled(filter, working_signal, sample_rate, design_freq_hz).samples;
}

ScaledOutput apply_filter_scaled(const AnalogFilter& filter, const Samples& working_signal, int sample_rate,
                                 double design_freq_hz, Progress* progress)
{
    return apply_filter_scaled(filter, working_signal, sample_rate, design_freq_hz, Samples{}, progress);
}

ScaledOutput apply_filter_scaled(const AnalogFilter& filter, const Samples& working_signal, int sample_rate,
                                 double design_freq_hz, Samples storage, Progress* progress)
{
    if (auto refused = refusal_of(filter))
        throw Error(*refused);
    if (working_signal.empty())
        throw Error("the recording holds no samples");

    Peak found;
    Samples out =
        unscaled_output(filter, working_signal, sample_rate, design_freq_hz, std::move(storage), found, progress);
    if (!found.all_finite) {
        // The cascade of second-order sections keeps a stable H stable in
        // rounding; an overflow then comes from an unstable H on a long
        // recording, or from a gain beyond the float range.
        if (stability(filter) != Stability::stable)
            throw Error("the filtered output overflowed (values too large to represent); "
                        "H(s) is probably unstable: every pole needs a negative real part");
        throw Error("the filtered output overflowed (values too large to represent): the gain of "
                    "H(s) is too large; scale the numerator down");
    }
    // Scaled as normalise_peak scales: each sample is divided by the float
    // peak and multiplied by 0.95.
    const float peak = found.peak;
    const double output_scale = peak > 0.0f ? 0.95 / static_cast<double>(peak) : 1.0;
    if (peak > 0.0f)
        divide_and_scale(out, peak, 0.95f);
    return {make_buffer(std::move(out)), output_scale};
}

}  // namespace sorvane
