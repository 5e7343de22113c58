#include "dsp/measured_response.h"

#include "base/error.h"
#include "dsp/sos.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorvane {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr double max_tail_s = 10.0;

// The largest |z| of the digital poles of the cascade: the roots of
// z^2 + a1 z + a2 of each section.
double largest_pole_radius(const SosFilter& sos)
{
    double largest = 0.0;
    for (const SosSection& section : sos.sections) {
        const double a1 = section.a[1];
        const double a2 = section.a[2];
        const double disc = a1 * a1 - 4.0 * a2;
        if (disc >= 0.0) {
            const double root = std::sqrt(disc);
            largest = std::max({largest, std::abs((-a1 + root) / 2.0), std::abs((-a1 - root) / 2.0)});
        } else {
            largest = std::max(largest, std::sqrt(std::abs(a2)));   // |z|^2 = a2 for a complex pair
        }
    }
    return largest;
}

// Sum over n of x[n] e^{-j w n}, the phasor stepped by multiplication and
// set afresh every `exact_every` samples so that its rounding cannot grow.
Complex correlate(const std::vector<double>& x, double w)
{
    constexpr std::size_t exact_every = 512;
    const Complex rotation = std::polar(1.0, -w);
    Complex sum{};
    for (std::size_t start = 0; start < x.size(); start += exact_every) {
        const double phase = std::fmod(w * static_cast<double>(start), two_pi);
        Complex phasor = std::polar(1.0, -phase);
        const std::size_t end = std::min(x.size(), start + exact_every);
        double re = 0.0;
        double im = 0.0;
        for (std::size_t n = start; n < end; ++n) {
            re += x[n] * phasor.real();
            im += x[n] * phasor.imag();
            phasor *= rotation;
        }
        sum += Complex{re, im};
    }
    return sum;
}

}  // namespace

MeasuredResponse measure_response(const AnalogFilter& filter, const DigitalDesign& design,
                                  const MeasurementSettings& settings)
{
    const double fs = static_cast<double>(design.sample_rate_hz);
    MeasuredResponse result;
    result.f_hz = log_frequency_grid(settings.grid_from_hz, fs, settings.points);
    const std::vector<Complex> theory = digital_frequency_response(filter, design, result.f_hz);
    const SosFilter sos = design_sos(filter, fs, design.design_freq_hz);

    const double radius = largest_pole_radius(sos);
    if (!(radius < 1.0))
        throw Error("H(s) is not stable, so its response cannot be measured.");
    // Silence until the slowest pole has decayed to 1e-15, with a margin,
    // but at most max_tail_s: a resonance that rings longer (the presets'
    // at 0.16 Hz ring for minutes) loses its last part, which changes the
    // measurement only close to the resonance itself.
    const double decay = radius > 0.0 ? std::log(1e-15) / std::log(radius) : 0.0;
    const auto tail = static_cast<std::size_t>(std::min(2.0 * decay, max_tail_s * fs)) + 4096;

    // x(t) = sin(2 pi f0 L (e^{t/L} - 1)), L = T / ln(f1 / f0): the
    // frequency rises from f0 to f1 = fs / 2 exponentially over T seconds.
    const auto sweep_length = static_cast<std::size_t>(std::lround(settings.sweep_duration_s * fs));
    const double f0 = settings.sweep_from_hz;
    const double f1 = fs / 2.0;
    const double rate = settings.sweep_duration_s / std::log(f1 / f0);
    std::vector<double> x(sweep_length + tail, 0.0);
    for (std::size_t n = 0; n < sweep_length; ++n) {
        const double t = static_cast<double>(n) / fs;
        x[n] = std::sin(two_pi * f0 * rate * std::expm1(t / rate));
    }
    const std::vector<double> y = sos_filter_signal(sos, std::span<const double>(x));

    const std::size_t points = result.f_hz.size();
    result.measured_db.resize(points);
    result.measured_deg.resize(points);
    result.theory_db.resize(points);
    result.theory_deg.resize(points);
    for (std::size_t i = 0; i < points; ++i) {
        const double w = two_pi * result.f_hz[i] / fs;
        const Complex h = correlate(y, w) / correlate(x, w);
        result.measured_db[i] = guarded_db(std::abs(h));
        result.measured_deg[i] = std::arg(h) * 180.0 / std::numbers::pi;
        result.theory_db[i] = guarded_db(std::abs(theory[i]));
        result.theory_deg[i] = std::arg(theory[i]) * 180.0 / std::numbers::pi;
    }
    return result;
}

}  // namespace sorvane
