/*
 * Computes the figures of an analog filter and writes them, with the filter's own coefficients, as
 * one indented JSON text. Small helpers turn numbers, optionals, root lists and verdicts into JSON
 * values, and larger ones gather these into the sections of the report. The response features are
 * computed once, before the sections, and shared by the three that read them. Each section is
 * built inside a guard that catches standard exceptions, so a failing one leaves its message under
 * its own key and the others are still written. The JSON type keeps insertion order, so the order
 * of the assignments is the order of the keys in the text.
 */
#include "dsp/report_json.h"

#include "dsp/analog_filter.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>
#include <functional>

namespace sorvane {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity: such a figure is null, and an infinite one
// also says which way in "infinite" ("-inf" for an exact zero of H).
Json number(double value)
{
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// The common shape of a measured number. A gain of -3.01 gives only value, unit and definition;
// minus infinity gives a null value plus "infinite": "-inf"; NaN gives a null value with no
// "infinite" key, which is how a reader tells the two apart.
Json figure(double value, const char* unit, const char* definition)
{
    Json out{{"value", number(value)}, {"unit", unit}, {"definition", definition}};
    if (std::isinf(value))
        out["infinite"] = value < 0 ? "-inf" : "+inf";
    return out;
}

// An empty optional becomes a bare null in place of the whole object, unlike a present but
// non-finite value, which keeps its unit and definition. The cast to double lets integer optionals
// use the same path.
template <typename T>
Json optional_figure(const std::optional<T>& value, const char* unit, const char* definition)
{
    return value ? figure(static_cast<double>(*value), unit, definition) : Json(nullptr);
}

Json root_list(const std::vector<Complex>& roots)
{
    // Starting from an explicit array makes an empty list print as []; a default-constructed value
    // would stay null if nothing were pushed.
    Json list = Json::array();
    for (const Complex& r : roots)
        list.push_back(Json{{"re", number(r.real())}, {"im", number(r.imag())}});
    return Json{{"values", list}, {"unit", "rad/s"}, {"definition", "roots of the polynomial"}};
}

Json hz_list(const std::vector<double>& values, const char* definition)
{
    Json list = Json::array();
    for (const double v : values)
        list.push_back(number(v));
    return Json{{"values", list}, {"unit", "Hz"}, {"definition", definition}};
}

// A block of figures; its failure becomes {"error": message}, as the text
// report prints an error line in its place.
Json block(const std::function<Json()>& compute)
{
    // Only exceptions derived from std::exception are turned into an error object; anything else
    // passes through to the caller. The partly built section is lost with the exception, so an
    // error object never carries half of the figures.
    try {
        return compute();
    } catch (const std::exception& e) {
        return Json{{"error", e.what()}};
    }
}

// These key functions share one pattern: the last enumerator breaks out to the return after the
// switch, so every path yields a string. An enumerator added without a case of its own would be
// written as that last key, here "grows".
const char* settling_key(Settling s)
{
    switch (s) {
    case Settling::settles: return "settles";
    case Settling::oscillates: return "oscillates";
    case Settling::ramps: return "ramps";
    case Settling::grows: break;
    }
    return "grows";
}

const char* linearity_key(PhaseLinearity p)
{
    switch (p) {
    case PhaseLinearity::excellent: return "excellent";
    case PhaseLinearity::good: return "good";
    case PhaseLinearity::poor: break;
    }
    return "poor";
}

// For the frequency response the class comes from the ripple limits in response_features: 0.05 dB
// is excellent, 0.5 dB good, 2 dB acceptable, and 3 dB or more poor.
const char* flatness_key(Flatness f)
{
    switch (f) {
    case Flatness::excellent: return "excellent";
    case Flatness::good: return "good";
    case Flatness::acceptable: return "acceptable";
    case Flatness::poor: break;
    }
    return "poor";
}

const char* damping_key(Damping d)
{
    switch (d) {
    case Damping::undamped: return "undamped";
    case Damping::underdamped: return "underdamped";
    case Damping::critically_damped: return "critically_damped";
    case Damping::overdamped: return "overdamped";
    case Damping::unstable: break;
    }
    return "unstable";
}

// An extreme may lie exactly on a jw-axis root. A notch on such a zero has a finite frequency and
// a gain of minus infinity, so its gain is written as null with "infinite": "-inf" while the
// frequency stays a plain number.
Json extreme(const std::optional<GainExtreme>& e, const char* definition)
{
    if (!e)
        return nullptr;
    return Json{{"frequency", figure(e->f_hz, "Hz", definition)},
                {"gain", figure(e->gain_db, "dB", "20 log10 |H(j 2 pi f)| at that frequency")}};
}

// For an H that is identically zero, response_features returns early with little more than the
// type and order set. The optional figures then come out as null and the frequency lists as empty
// arrays, so the keys are the same for every filter type.
Json frequency_response(const ResponseFeatures& f, Settling settling)
{
    Json out;
    out["type"] = filter_type_key(f.type);
    out["type_name"] = filter_type_name(f.type);
    // True only when the step response settles.
    out["describes_output"] = settling == Settling::settles;
    out["order"] = figure(static_cast<double>(f.order), "1", "degree of the denominator");
    // For H = s / (s^2 + s + 1) there is one zero and no pole at s = 0, so the low asymptote is 20
    // (1 - 0) = +20 dB/decade, and the high one is 20 (1 - 2) = -20 dB/decade.
    out["low_asymptote"] = figure(f.low_asymptote_db_per_decade, "dB/decade",
                                  "20 dB/decade per zero at s = 0 minus per pole there");
    out["high_asymptote"] = figure(f.high_asymptote_db_per_decade, "dB/decade",
                                   "20 (degree of numerator - degree of denominator)");
    out["dc_gain"] = optional_figure(f.dc_gain_db, "dB", "|H(0)|");
    out["high_frequency_gain"] = optional_figure(f.hf_gain_db, "dB", "|H(j inf)|, num[0] / den[0]");
    out["reference_gain"] = optional_figure(f.reference_gain_db, "dB", "the passband gain the -3 dB corners are measured from");
    out["corner_frequencies"] = hz_list(f.corners_hz, "-3 dB from the passband gain, found on H by bisection");
    out["peak"] = extreme(f.peak, "largest gain above the passband gain, where d|H|/df = 0");
    // With band-pass corners at 80 Hz and 125 Hz the centre is sqrt(80 x 125) = 100 Hz, the
    // bandwidth 45 Hz and the quality factor 100 / 45, about 2.22. A high-pass sets none of the
    // three, so they are null there.
    out["center_frequency"] = optional_figure(f.center_hz, "Hz", "band-pass sqrt(fc1 fc2); band-stop the notch frequency");
    out["bandwidth"] = optional_figure(f.bandwidth_hz, "Hz", "fc2 - fc1 (band-pass, band-stop); fc (low-pass)");
    out["quality_factor"] = optional_figure(f.quality_factor, "1", "center frequency / bandwidth");
    out["notch"] = extreme(f.notch, "deepest point of the stopband; an exact jw-axis zero is -inf dB");
    out["axis_zeros"] = hz_list(f.axis_zeros_hz, "zeros of H on the jw axis: infinite attenuation there");
    out["stopband_floor"] = optional_figure(f.stopband_floor_db, "dB", "flat asymptote of the stopband (as many zeros as poles)");
    out["shape_factor"] = optional_figure(f.shape_factor, "1", "width at -40 dB over width at -3 dB from the passband gain");
    out["passband_ripple"] = optional_figure(f.ripple_db, "dB", "largest minus smallest gain over the passband's stationary points and flat ends");
    out["flatness"] = f.flatness ? Json(flatness_key(*f.flatness)) : Json(nullptr);
    out["group_delay_at_dc"] = optional_figure(f.dc_delay_s, "s", "-d(phase)/dw at w = 0, from the roots");
    out["maximum_group_delay"] = figure(f.max_delay_s, "s", "largest -d(phase)/dw over 0 <= f < inf, refined");
    // When the delay is negative at every frequency its largest value is the limit 0 at infinity,
    // so this figure can be a null value with "infinite": "+inf".
    out["maximum_group_delay_frequency"] = figure(f.max_delay_f_hz, "Hz", "where the maximum group delay lies");
    out["passband_delay_variation"] = optional_figure(f.delay_variation_percent, "%",
                                                      "(largest - smallest) / smallest delay over the passband below fs/2");
    out["phase_linearity"] = f.linearity ? Json(linearity_key(*f.linearity)) : Json(nullptr);
    return out;
}

Json time_response(const AnalogFilter& filter, TimeGrid grid)
{
    Json out;
    // Step, impulse and second-order figures each have a guard of their own, so a failure in one
    // leaves the other two in place. The lambda names its return type because it returns both
    // nullptr and a Json, which could not be deduced.
    out["step"] = block([&]() -> Json {
        const std::optional<StepFigures> f = step_figures(filter, grid);
        if (!f)
            return nullptr;
        Json step{{"settling", settling_key(f->settling)}};
        // Without settling there is no final value to measure against, so the keys below are left
        // out altogether, not written as null. A reader has to look at "settling" first.
        if (f->settling == Settling::settles) {
            step["steady_state"] = figure(f->steady_state, "1", "H(0), the final value of the unit step");
            step["initial_value"] = figure(f->initial_value, "1", "y(0+), the direct term of H");
            step["zero_steady_state"] = f->zero_steady_state;
            // Relative to a steady state of 0 they are not defined.
            const bool defined = !f->zero_steady_state;
            step["rise_time"] = defined ? figure(f->rise_time_s, "s", "10 % to 90 % of the steady state (stepinfo)") : Json(nullptr);
            step["overshoot"] = defined ? figure(f->overshoot_percent, "%", "(peak - final) / final x 100 (stepinfo)") : Json(nullptr);
            step["undershoot"] = defined ? figure(f->undershoot_percent, "%", "-(lowest value) / final x 100, from rest (stepinfo)") : Json(nullptr);
            step["settling_time"] = defined ? optional_figure(f->settling_time_s, "s", "last entry into the 2 % band around the final value") : Json(nullptr);
        }
        return step;
    });
    out["impulse"] = block([&] {
        const ImpulseFigures f = impulse_figures(filter, grid);
        Json impulse{{"settling", settling_key(f.settling)},
                     {"direct_term", figure(f.direct_term, "1", "area D of the D delta(t) at t = 0")}};
        if (f.settling == Settling::settles) {
            impulse["peak"] = figure(f.peak, "1", "largest |h(t)| of the regular part");
            impulse["decay_time"] = optional_figure(f.decay_time_s, "s", "last fall below 5 % of the peak");
        }
        return impulse;
    });
    out["second_order"] = block([&]() -> Json {
        const std::optional<SecondOrderFigures> f = second_order_figures(filter);
        if (!f)
            return nullptr;
        // For s^2 + 2 s + 4 the natural frequency is sqrt(4 / 1) = 2 rad/s, the damping ratio 2 /
        // (2 sqrt(4)) = 0.5 and the damped frequency 2 sqrt(1 - 0.25), about 1.73 rad/s.
        return Json{{"natural_frequency", figure(f->natural_frequency_rad_s, "rad/s", "sqrt(c / a) of a s^2 + b s + c")},
                    {"damping_ratio", figure(f->damping_ratio, "1", "b / (2 sqrt(a c))")},
                    {"damping", damping_key(f->damping)},
                    {"damped_frequency", optional_figure(f->damped_frequency_rad_s, "rad/s", "wn sqrt(1 - zeta^2)")}};
    });
    return out;
}

// Takes the features already found by report_json. It has no guard of its own: an exception from
// performance_figures is caught by the block around the call.
Json performance(const ReportInput& input, const ResponseFeatures& features)
{
    const PerformanceFigures f = performance_figures(input, features);
    Json out{{"max_gain", figure(f.max_gain.gain_db, "dB", "largest gain over 0 Hz to fs/2, exact")},
             {"max_gain_frequency", figure(f.max_gain.f_hz, "Hz", "where the largest gain lies")},
             {"min_gain", figure(f.min_gain.gain_db, "dB", "smallest gain over 0 Hz to fs/2, exact")},
             {"min_gain_frequency", figure(f.min_gain.f_hz, "Hz", "where the smallest gain lies")},
             {"shape_factor", optional_figure(f.shape_factor, "1", "width at -40 dB over width at -3 dB from the passband gain")},
             {"passband_ripple", optional_figure(f.ripple_db, "dB", "largest minus smallest gain over the passband")}};
    // The "signal" key is present either way. The two sample counts are written as bare integers,
    // without unit or definition.
    if (f.comparison) {
        const SignalFigures& s = *f.comparison;
        out["signal"] = Json{{"energy_ratio", figure(s.energy_ratio, "1", "sum of squares, filtered over working")},
                             {"correlation", optional_figure(s.correlation, "1", "Pearson r, sample by sample")},
                             {"original_samples", s.original_samples},
                             {"filtered_samples", s.filtered_samples}};
    } else {
        out["signal"] = nullptr;
    }
    out["has_noise"] = f.has_noise;
    out["flatness"] = f.flatness ? Json(flatness_key(*f.flatness)) : Json(nullptr);
    return out;
}

}  // namespace

const char* stability_key(Stability s)
{
    switch (s) {
    case Stability::stable: return "stable";
    case Stability::marginally_stable: return "marginally_stable";
    case Stability::unstable: break;
    }
    return "unstable";
}

const char* filter_type_key(FilterType t)
{
    switch (t) {
    case FilterType::all_pass: return "all_pass";
    case FilterType::low_pass: return "low_pass";
    case FilterType::high_pass: return "high_pass";
    case FilterType::band_pass: return "band_pass";
    case FilterType::band_stop: return "band_stop";
    case FilterType::constant_gain: return "constant_gain";
    case FilterType::zero: return "zero";
    case FilterType::custom: break;
    }
    return "custom";
}

std::string report_json(const ReportInput& input, std::optional<double> design_freq_hz)
{
    Json out;
    out["version"] = 2;
    Json num = Json::array();
    for (const double c : input.filter.num)
        num.push_back(number(c));
    Json den = Json::array();
    for (const double c : input.filter.den)
        den.push_back(number(c));
    out["input"] = Json{{"numerator", num},
                        {"denominator", den},
                        {"sample_rate", figure(input.sample_rate, "Hz", "of the recording")},
                        {"design_frequency", design_freq_hz ? figure(*design_freq_hz, "Hz", "pre-warp frequency of the digital filter") : Json(nullptr)}};
    std::optional<ResponseFeatures> features;
    std::string failure;
    // A sample rate of 0 makes response_features throw "no sample rate is set". The message is
    // kept and repeated in each section that needs the features, while the time response and
    // stability are still computed.
    try {
        features = response_features(input.filter, input.sample_rate, input.grids.frequency);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The sections passed here dereference features without a check, which is valid only because
    // compute runs solely when features holds a value. A new section that reads features must go
    // through this wrapper too.
    const auto with_features = [&](const std::function<Json()>& compute) {
        return features ? block(compute) : Json{{"error", failure}};
    };
    out["frequency_response"] = with_features([&] { return frequency_response(*features, settling_of(input.filter)); });
    out["time_response"] = block([&] { return time_response(input.filter, input.grids.time); });
    out["performance"] = with_features([&] { return performance(input, *features); });
    // Works from the filter alone, so the poles, zeros and verdict are reported even when the
    // feature search has failed.
    out["stability"] = block([&] {
        const StabilityFigures f = stability_figures(input.filter);
        return Json{{"poles", root_list(f.poles)},
                    {"zeros", root_list(f.zeros)},
                    {"verdict", stability_key(f.stability)},
                    {"step_response", settling_key(f.settling)}};
    });
    // Reads the same features as the frequency response section, so the type given in both places
    // agrees.
    out["identification"] = with_features([&] {
        return Json{{"type", filter_type_key(features->type)}, {"name", filter_type_name(features->type)}};
    });
    return out.dump(2) + "\n";
}

}  // namespace sorvane
