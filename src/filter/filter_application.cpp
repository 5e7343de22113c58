#include "filter/filter_application.h"

#include "audio/audio_loader.h"
#include "core/error.h"
#include "core/huge_pages.h"
#include "core/number_parse.h"
#include "core/trim.h"
#include "filter/digital_filter.h"
#include "filter/sos.h"
#include "filter/stability.h"

#include <algorithm>
#include <cmath>
#include <string>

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

// y before the peak scaling, already converted to float; values beyond the
// float range are NaN.
Samples unscaled_output(const AnalogFilter& filter, const Samples& x, int sample_rate, double design_freq_hz)
{
    Samples y = large_vector<float>(x.size());
    if (filter.num.size() == 1 && filter.den.size() == 1) {
        // Pure gain: no transform, no filtering.
        const DigitalFilter gain{{filter.num[0] / filter.den[0]}, {1.0}};
        filter_signal_to_float(gain, x, y);
        return y;
    }
    try {
        const SosFilter sos = design_sos(filter, static_cast<double>(sample_rate), design_freq_hz);
        sos_filter_signal_to_float(sos, x, y);
    } catch (const std::exception&) {
        if (filter.num == filter.den)
            return x;
        if (filter.num.size() == 1 && filter.num[0] == 0.0)
            return Samples(x.size(), 0.0f);
        throw;
    }
    return y;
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
                                 double design_freq_hz)
{
    if (denominator_all_zero(filter))
        throw Error("Denominator cannot be all zeros");
    if (working_signal.empty())
        throw Error("the recording holds no samples");

    Samples out = unscaled_output(filter, working_signal, sample_rate, design_freq_hz);
    const bool overflowed = std::any_of(out.begin(), out.end(), [](float v) { return !std::isfinite(v); });
    if (overflowed) {
        // The cascade of second-order sections keeps a stable H stable in
        // rounding; an overflow then comes from an unstable H on a long
        // recording, or from a gain beyond the float range.
        if (stability(filter) != Stability::stable)
            throw Error("the filtered output overflowed (values too large to represent); "
                        "H(s) is probably unstable: every pole needs a negative real part");
        throw Error("the filtered output overflowed (values too large to represent): the gain of "
                    "H(s) is too large; scale the numerator down");
    }
    // The factor as normalise_peak applies it: each sample is divided by the
    // float peak and multiplied by 0.95.
    float peak = 0.0f;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    const double output_scale = peak > 0.0f ? 0.95 / static_cast<double>(peak) : 1.0;
    normalise_peak(out);
    return {make_buffer(std::move(out)), output_scale};
}

}  // namespace sorvane
