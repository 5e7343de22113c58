#include "dsp/report_json.h"

#include "dsp/analog_filter.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>
#include <functional>

namespace sorvane {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity: such a figure is null.
Json number(double value)
{
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

Json figure(double value, const char* unit)
{
    return Json{{"value", number(value)}, {"unit", unit}};
}

Json figure_list(const std::vector<double>& values, const char* unit)
{
    Json list = Json::array();
    for (const double v : values)
        list.push_back(number(v));
    return Json{{"values", list}, {"unit", unit}};
}

Json root_list(const std::vector<Complex>& roots)
{
    Json list = Json::array();
    for (const Complex& r : roots)
        list.push_back(Json{{"re", number(r.real())}, {"im", number(r.imag())}});
    return Json{{"values", list}, {"unit", "rad/s"}};
}

template <typename T>
Json optional_figure(const std::optional<T>& value, const char* unit)
{
    return value ? figure(static_cast<double>(*value), unit) : Json(nullptr);
}

// A block of figures; its failure becomes {"error": message}, as the text
// report prints an error line in its place.
Json block(const std::function<Json()>& compute)
{
    try {
        return compute();
    } catch (const std::exception& e) {
        return Json{{"error", e.what()}};
    }
}

const char* settling_key(Settling s)
{
    switch (s) {
    case Settling::settles: return "settles";
    case Settling::grows: return "grows";
    case Settling::does_not_settle: break;
    }
    return "does_not_settle";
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

Json frequency_response(const ReportInput& input)
{
    const MagnitudeCurve curve =
        analysis_curve(input.filter, input.sample_rate, input.grids.magnitude_points);
    Json out;
    out["corner_frequencies"] = block(
        [&] { return figure_list(find_crossings(curve.freqs_hz, curve.magnitude_db), "Hz"); });
    out["bandwidth"] = block([&]() -> Json {
        const auto f = bandwidth_figures(curve.freqs_hz, curve.magnitude_db);
        if (!f)
            return nullptr;
        return Json{{"lower_corner", figure(f->fc1_hz, "Hz")},
                    {"upper_corner", figure(f->fc2_hz, "Hz")},
                    {"bandwidth", figure(f->bandwidth_hz, "Hz")},
                    {"fractional_bandwidth", figure(f->fractional_percent, "%")},
                    {"quality_factor", figure(f->quality_factor, "1")}};
    });
    out["rolloff"] = block([&] {
        const RolloffFigures f = rolloff_figures(input.filter, curve.freqs_hz, curve.magnitude_db);
        return Json{{"max_slope", figure(f.max_slope_db_per_decade, "dB/decade")},
                    {"min_slope", figure(f.min_slope_db_per_decade, "dB/decade")},
                    {"end_rolloff", figure(f.end_rolloff_db_per_decade, "dB/decade")},
                    {"estimated_order", optional_figure(f.estimated_order, "1")}};
    });
    out["group_delay"] = block([&] {
        const GroupDelayFigures f =
            group_delay_figures(input.filter, input.sample_rate, input.grids.group_delay_points);
        return Json{{"average", figure(f.average_s, "s")},
                    {"variation", figure(f.variation_s, "s")},
                    {"maximum", figure(f.maximum_s, "s")},
                    {"phase_linearity", linearity_key(f.linearity)}};
    });
    return out;
}

Json time_response(const AnalogFilter& filter, TimeGrid grid)
{
    Json out;
    out["step"] = block([&]() -> Json {
        const std::optional<StepFigures> f = step_figures(filter, grid);
        if (!f)
            return nullptr;
        Json step{{"settling", settling_key(f->settling)}};
        if (f->settling == Settling::settles) {
            step["steady_state"] = figure(f->steady_state, "1");
            step["zero_steady_state"] = f->zero_steady_state;
            // Relative to a steady state of 0 they are not defined.
            const bool defined = !f->zero_steady_state;
            step["rise_time"] = defined ? figure(f->rise_time_s, "s") : Json(nullptr);
            step["overshoot"] = defined ? figure(f->overshoot_percent, "%") : Json(nullptr);
            step["settling_time"] = defined ? optional_figure(f->settling_time_s, "s") : Json(nullptr);
        }
        return step;
    });
    out["impulse"] = block([&] {
        const ImpulseFigures f = impulse_figures(filter, grid);
        Json impulse{{"settling", settling_key(f.settling)}};
        if (f.settling == Settling::settles) {
            impulse["peak"] = figure(f.peak, "1");
            impulse["decay_time"] = optional_figure(f.decay_time_s, "s");
        }
        return impulse;
    });
    out["second_order"] = block([&]() -> Json {
        const std::optional<SecondOrderFigures> f = second_order_figures(poles(filter));
        if (!f)
            return nullptr;
        return Json{{"natural_frequency", figure(f->natural_frequency_rad_s, "rad/s")},
                    {"damping_ratio", figure(f->damping_ratio, "1")},
                    {"damped_frequency", optional_figure(f->damped_frequency_rad_s, "rad/s")}};
    });
    return out;
}

Json performance(const ReportInput& input)
{
    const PerformanceFigures f = performance_figures(input);
    Json out{{"max_gain", figure(f.max_gain_db, "dB")},
             {"min_gain", figure(f.min_gain_db, "dB")},
             {"dynamic_range", figure(f.range_db, "dB")},
             {"selectivity", figure(f.selectivity_percent, "%")}};
    if (f.comparison) {
        const SignalFigures& s = *f.comparison;
        out["signal"] = Json{{"energy_ratio", figure(s.energy_ratio, "1")},
                             {"correlation", optional_figure(s.correlation, "1")},
                             {"original_samples", s.original_samples},
                             {"filtered_samples", s.filtered_samples}};
    } else {
        out["signal"] = nullptr;
    }
    out["has_noise"] = f.has_noise;
    out["flatness"] = flatness_key(f.flatness);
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
    case FilterType::zero: return "zero";
    case FilterType::custom: break;
    }
    return "custom";
}

std::string report_json(const ReportInput& input, std::optional<double> design_freq_hz)
{
    Json out;
    out["version"] = 1;
    Json num = Json::array();
    for (const double c : input.filter.num)
        num.push_back(number(c));
    Json den = Json::array();
    for (const double c : input.filter.den)
        den.push_back(number(c));
    out["input"] = Json{{"numerator", num},
                        {"denominator", den},
                        {"sample_rate", figure(input.sample_rate, "Hz")},
                        {"design_frequency", design_freq_hz ? figure(*design_freq_hz, "Hz") : Json(nullptr)}};
    out["frequency_response"] = block([&] { return frequency_response(input); });
    out["time_response"] = block([&] { return time_response(input.filter, input.grids.time); });
    out["performance"] = block([&] { return performance(input); });
    out["stability"] = block([&] {
        const StabilityFigures f = stability_figures(input.filter);
        return Json{{"poles", root_list(f.poles)}, {"zeros", root_list(f.zeros)}, {"verdict", stability_key(f.stability)}};
    });
    out["identification"] = block([&] {
        const FilterType type =
            identify_filter_type(input.filter, input.sample_rate, input.grids.magnitude_points);
        return Json{{"type", filter_type_key(type)}, {"name", filter_type_name(type)}};
    });
    return out.dump(2) + "\n";
}

}  // namespace sorvane
