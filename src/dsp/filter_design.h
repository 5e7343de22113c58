#pragma once

#include "base/error.h"
#include "dsp/design_template.h"
#include "dsp/filter_prototypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace sorvane {

// Classical filter design from a pass/stop template: the order a family
// needs, the analog H(s) as zeros, poles and gain, and only at the end its
// coefficients.

enum class FilterFamily { butterworth, chebyshev1, chebyshev2, elliptic, bessel };

// What must meet the template: the digital filter applied to the recording
// (what is heard: the edges are pre-warped for the bilinear transform) or
// H(s) itself.
enum class DesignTarget { applied_digital, analog };

struct DesignRequest {
    FilterFamily family = FilterFamily::butterworth;
    BesselNorm bessel_norm = BesselNorm::phase;
    DesignTemplate limits;
    // The prototype order; 0 asks for the minimum that meets the template.
    // A band-pass or band-stop of prototype order n has a denominator of
    // degree 2n.
    int order = 0;
    DesignTarget target = DesignTarget::applied_digital;
    // The recording's rate; needed for the applied digital target, and
    // optional for the analog one (then the applied curve is checked too).
    int sample_rate_hz = 0;
};

// The highest denominator degree a design may have.
inline constexpr int max_design_degree = 20;

struct DesignResult {
    int order = 0;            // prototype order
    int degree = 0;           // denominator degree: order, or 2 * order for a band
    bool minimum_order = false;
    Zpk zpk;                  // H(s) in rad/s, as designed
    AnalogFilter filter;      // the texts' H: monic denominator
    std::string numerator_text;
    std::string denominator_text;
    double design_freq_hz = 1.0;
    std::string design_freq_reason;   // "the pass edge", ...
    TemplateMargin analog;
    std::optional<TemplateMargin> digital;   // when a rate is known
    bool meets_template = false;             // of the target
    std::vector<std::string> notes;          // what the user should know
};

// Throws sorvane::Error, with the user's message and nothing designed, for a
// request that does not make sense: edges that are not positive finite
// numbers, the wrong number of them, out of order, at or beyond half the
// sample rate (digital target), a pass band on the wrong side of the stop
// band, ripple or attenuation not positive or ripple >= attenuation, an
// order outside 1..20 or a degree above 20. Throws DesignUnmet when the
// template cannot be met (an order above the limit is needed) or the design
// does not survive its coefficient form.
[[nodiscard]] DesignResult design_filter(const DesignRequest& request);

// A valid request whose design cannot be delivered (the exit status 1 of
// the command line, as opposed to a bad request).
class DesignUnmet : public Error {
public:
    using Error::Error;
};

// Checks the request as design_filter does, without designing.
void check_design_request(const DesignRequest& request);

// The order the family needs for the template: buttord, cheb1ord, cheb2ord
// and ellipord of scipy.signal with analog=True on the edges in rad/s (for
// the applied digital target, pre-warped); for Bessel the smallest order
// whose response, placed so that the pass edges lose exactly the ripple,
// reaches the attenuation at the stop edges (or max + 1 when none does).
// Checks the request first.
[[nodiscard]] int minimum_order(const DesignRequest& request);

// Names as the command line spells them: butter, cheby1, cheby2, ellip,
// bessel; lowpass, highpass, bandpass, bandstop; phase, delay, mag.
[[nodiscard]] std::optional<FilterFamily> family_from_name(std::string_view name);
[[nodiscard]] std::optional<FilterBand> band_from_name(std::string_view name);
[[nodiscard]] std::optional<BesselNorm> bessel_norm_from_name(std::string_view name);
[[nodiscard]] std::string_view family_title(FilterFamily family);   // "Butterworth", "elliptic"
// "Elliptic band-pass, order 4 (the minimum), denominator degree 8": the
// first line of a design for the user.
[[nodiscard]] std::string design_title(const DesignRequest& request, const DesignResult& result);
[[nodiscard]] std::string_view band_title(FilterBand band);         // "low-pass"

// Whether the polynomial form of H answers as its roots do: the magnitudes
// agree within 0.01 dB over the band of the design (w_lo_rad_s .. w_hi_rad_s)
// at 512 frequencies spaced evenly in log w and, for every pole and zero r
// whose frequencies lie in the band, at |r| and |r| -/+ |Re r|: the centre
// and the half-power points of its resonance or notch, where a polynomial
// that has lost digits departs first and which a grid steps over when the
// root lies close to the axis. Magnitudes more than 120 dB below the peak
// (of the roots' response on those frequencies) count as equal: far below
// what a 16-bit recording resolves (about -96 dB), and where a polynomial of
// degree 20 has no digits left.
[[nodiscard]] bool coefficients_match_roots(const AnalogFilter& filter, const Zpk& zpk, double w_lo_rad_s,
                                            double w_hi_rad_s);

}  // namespace sorvane
