/*
 * Turns a filter's step response, impulse response and poles into the time-domain text of the
 * report. analyze_time_domain appends three blocks in a fixed order; a block that does not apply
 * returns an empty string and leaves no trace. An exception keeps the blocks already appended and
 * adds an error line.
 */
#include "analysis/report.h"

#include "core/text_format.h"

#include <cmath>
#include <exception>
#include <numbers>

namespace sorvane {

namespace {

std::string step_block(const TimeResponse& step)
{
    const std::vector<double>& t = step.t_s;
    const std::vector<double>& y = step.y;
    // The last sample stands for the steady state, so y must not be empty and the response must
    // run long enough to settle.
    const double ss = y.back();
    // Rise time and overshoot are read on y / sign(ss), so that an inverting
    // H has the figures of its non-inverting twin.
    const double sign = ss < 0.0 ? -1.0 : 1.0;
    const double target = sign * ss;
    // y.size() means "not reached yet"; it also stops a later sample from replacing the first hit.
    std::size_t i10 = y.size();
    std::size_t i90 = y.size();
    for (std::size_t i = 0; i < y.size(); ++i) {
        // Example: y = {0, 0.5, 0.95, 1} at t = 0, 1, 2, 3 gives i10 = 1 and i90 = 2, a rise time
        // of 1 second. Times are those of samples, without interpolation.
        if (i10 == y.size() && sign * y[i] >= 0.1 * target)
            i10 = i;
        if (i90 == y.size() && sign * y[i] >= 0.9 * target)
            i90 = i;
    }
    if (i10 == y.size() || i90 == y.size())
        return {};  // no steady state to rise to (for example NaN)

    std::string out = "Step Response Characteristics:\n";
    out += "  → Rise time (10%-90%): " + fixed(t[i90] - t[i10], 6) + " seconds\n";
    out += "  → Steady-state value: " + fixed(ss, 3) + "\n";
    double peak = sign * y[0];
    for (double v : y)
        peak = std::max(peak, sign * v);
    if (peak > target)
        out += "  → Overshoot: " + fixed((peak - target) / target * 100.0, 1) + "%\n";
    else
        out += "  → Overshoot: 0% (no overshoot)\n";

    // Settling: the first sample after the last one outside the 2 % band.
    const double band = 0.02 * std::abs(ss);
    std::size_t settled = 0;
    // The negated test counts a NaN as outside the band. With y = {0, 1.1, 0.99, 1} the band is
    // 0.02, index 1 is the last one outside, and settled becomes 2.
    for (std::size_t i = 0; i < y.size(); ++i)
        if (!(std::abs(y[i] - ss) <= band))
            settled = i + 1;
    if (settled < y.size())
        out += "  → Settling time (2% band): " + fixed(t[settled], 6) + " seconds\n";
    return out;
}

std::string impulse_block(const TimeResponse& impulse)
{
    const std::vector<double>& t = impulse.t_s;
    const std::vector<double>& y = impulse.y;
    double peak = 0.0;
    for (double v : y)
        peak = std::isnan(v) || std::isnan(peak) ? std::nan("") : std::max(peak, std::abs(v));
    std::string out = "\nImpulse Response Characteristics:\n";
    out += "  → Peak amplitude: " + fixed(peak, 3) + "\n";
    if (y.size() > 10) {
        // Decay: the first sample after the last one above 5 % of the peak.
        std::size_t decayed = 0;
        // A NaN peak puts each sample outside, so decayed ends at y.size() and the decay line is
        // left out.
        for (std::size_t i = 0; i < y.size(); ++i)
            if (!(std::abs(y[i]) <= 0.05 * peak))
                decayed = i + 1;
        if (decayed < y.size())
            out += "  → Decay time (to 5%): " + fixed(t[decayed], 6) + " seconds\n";
    }
    return out;
}

std::string second_order_block(const std::vector<Complex>& pole_list)
{
    // Two real poles, like any other pole count, give no block.
    if (pole_list.size() != 2 || pole_list[0].imag() == 0.0 || pole_list[1].imag() == 0.0)
        return {};
    // Conjugate poles share their size and real part, so the first one is enough.
    const Complex p = pole_list[0];
    const double wn = std::abs(p);
    // Example: the pole -3+4j gives wn = 5, zeta = 0.6 and a damped frequency of 5 * 0.8 = 4
    // rad/s. The imaginary part is not 0 here, so wn is not 0 either.
    const double zeta = -p.real() / wn;
    std::string out = "\nSecond-Order System Analysis:\n";
    out += "  → Natural frequency: ωn = " + fixed(wn, 3) + " rad/s (" +
           fixed(wn / (2.0 * std::numbers::pi), 3) + " Hz)\n";
    out += "  → Damping ratio: ζ = " + fixed(zeta, 3) + "\n";
    if (zeta < 0.0) {
        out += "  → System type: Unstable\n";
    } else {
        // Poles on the imaginary axis have zeta = 0 and are reported here too, with a damped
        // frequency equal to wn.
        out += "  → System type: Underdamped (oscillatory)\n";
        out += "  → Damped frequency: ωd = " + fixed(wn * std::sqrt(1.0 - zeta * zeta), 3) +
               " rad/s\n";
    }
    return out;
}

}  // namespace

std::string analyze_time_domain(const AnalogFilter& filter)
{
    std::string out;
    try {
        out += step_block(step_response(filter));
        out += impulse_block(impulse_response(filter));
        out += second_order_block(poles(filter));
    } catch (const std::exception& e) {
        out += "Error in time domain analysis: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

}  // namespace sorvane
