#include "filter/filter_application.h"

#include "audio/audio_loader.h"
#include "core/error.h"
#include "filter/coefficient_parser.h"
#include "filter/digital_filter.h"

#include <cmath>
#include <limits>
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

std::vector<double> unscaled_output(const AnalogFilter& filter, const Samples& x, int sample_rate,
                                    double design_freq_hz)
{
    if (filter.num.size() == 1 && filter.den.size() == 1) {
        const double gain = filter.num[0] / filter.den[0];
        std::vector<double> y(x.size());
        for (std::size_t n = 0; n < x.size(); ++n)
            y[n] = static_cast<double>(x[n]) * gain;
        return y;
    }
    try {
        const DigitalFilter digital =
            bilinear(filter, bilinear_constant(static_cast<double>(sample_rate), design_freq_hz));
        return filter_signal(digital, x);
    } catch (const std::exception&) {
        if (filter.num == filter.den)
            return std::vector<double>(x.begin(), x.end());
        if (filter.num.size() == 1 && filter.num[0] == 0.0)
            return std::vector<double>(x.size(), 0.0);
        throw;
    }
}

}  // namespace

double parse_design_frequency(std::string_view text, int sample_rate)
{
    const double nyquist = sample_rate / 2.0;
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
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
    if (denominator_all_zero(filter))
        throw Error("Denominator cannot be all zeros");
    if (working_signal.empty())
        throw Error("the recording holds no samples");

    const std::vector<double> y = unscaled_output(filter, working_signal, sample_rate, design_freq_hz);

    // Checked in double before the conversion: a value beyond the float range
    // would become infinite (or, strictly, undefined) in 32 bits.
    constexpr double float_max = std::numeric_limits<float>::max();
    for (double v : y) {
        if (!(std::fabs(v) <= float_max)) {
            throw Error("the filtered output overflowed (values too large to represent); "
                        "H(s) is probably unstable: every pole needs a negative real part");
        }
    }
    Samples out(y.size());
    for (std::size_t n = 0; n < y.size(); ++n)
        out[n] = static_cast<float>(y[n]);
    normalise_peak(out);
    return make_buffer(std::move(out));
}

}  // namespace sorvane
