// A transfer function the user could have committed (finite coefficients
// from the parser, a denominator that is not all zeros) with any sample
// rate: applying it to a short recording either succeeds with a finite
// result peaking at 0.95 or throws sorvane::Error, and the analysis report
// is always a whole text that never throws.
#include "analysis/report.h"
#include "core/error.h"
#include "filter/filter_application.h"
#include "fuzz_input.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using sorvane::fuzzing::FuzzInput;

// Values that stress the numerics: huge and tiny magnitudes, the edges of
// the double range, exact zeros (leading zeros included) and units.
constexpr double special[] = {
    0.0, 1.0, -1.0, 0.1, 1e12, -1e12, 1e-12, -1e-12,
    1e300, -1e300, 1e-300, 4.9e-324, 1.7976931348623157e308, 2.0, 16000.0, -16000.0,
};

double coefficient(FuzzInput& in)
{
    switch (in.integer<int>(0, 3)) {
    case 0:
        return in.pick(special);
    case 1:
        return static_cast<double>(in.integer<int>(-4, 4));
    case 2: {
        const double sign = in.flag() ? -1.0 : 1.0;
        return sign * std::pow(10.0, in.integer<int>(-15, 15));
    }
    default: {
        const double v = in.raw_double();
        return std::isfinite(v) ? v : 0.0;
    }
    }
}

std::vector<double> coefficients(FuzzInput& in)
{
    std::vector<double> out(in.integer<std::size_t>(1, 22));
    for (double& v : out)
        v = coefficient(in);
    return out;
}

int sample_rate(FuzzInput& in)
{
    constexpr int common[] = {8000, 11025, 22050, 44100, 48000, 96000, 1, 3};
    return in.flag() ? in.pick(common) : in.integer<int>(1, 768000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    sorvane::ReportInput input;
    input.sample_rate = sample_rate(in);
    input.filter.num = coefficients(in);
    input.filter.den = coefficients(in);
    if (sorvane::denominator_all_zero(input.filter))
        input.filter.den.back() = 1.0;

    sorvane::Samples signal(in.integer<std::size_t>(1, 256));
    for (float& v : signal)
        v = static_cast<float>(in.fraction_between(-0.95, 0.95));
    input.original_audio = sorvane::make_buffer(signal);
    input.has_noise = in.flag();

    // The design frequency entry accepts anything strictly inside (0, fs/2).
    const double nyquist = input.sample_rate / 2.0;
    const double design_freq_hz =
        in.flag() && nyquist > 1.0 ? 1.0 : nyquist * in.fraction_between(1e-6, 0.999999);
    try {
        input.filtered_audio = sorvane::apply_filter(input.filter, signal, input.sample_rate, design_freq_hz);
        if (!input.filtered_audio || input.filtered_audio->size() != signal.size())
            std::abort();
        for (float v : *input.filtered_audio) {
            if (!std::isfinite(v) || std::fabs(v) > 0.9500001f)
                std::abort();
        }
    } catch (const sorvane::Error& e) {
        if (std::string(e.what()).empty())
            std::abort();
    }

    const std::string report = sorvane::build_report(input);
    if (report.empty() || report.back() != '\n')
        std::abort();
    return 0;
}
