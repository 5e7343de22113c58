#include "dsp/report.h"

#include "base/error.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace sorvane {

namespace {

constexpr double flat_slope_db_per_decade = 5.0;
constexpr double all_pass_tolerance_db = 1.0;
constexpr double notch_depth_db = 3.0;

enum class End { flat, rising, falling, unknown };

End classify(double slope)
{
    if (std::isnan(slope))
        return End::unknown;
    if (std::abs(slope) < flat_slope_db_per_decade)
        return End::flat;
    return slope > 0.0 ? End::rising : End::falling;
}

struct TypeText {
    const char* characteristics;
    const char* use_case;
    const char* design_tip;
};

TypeText type_text(FilterType type)
{
    switch (type) {
    case FilterType::all_pass:
        return {"Passes all frequencies without attenuation",
                "Phase shifting without magnitude change",
                "Unity gain ensures signal preservation"};
    case FilterType::low_pass:
        return {"Allows low frequencies, blocks high frequencies",
                "Anti-aliasing, noise reduction, smoothing",
                "Higher order = sharper cutoff, more phase delay"};
    case FilterType::high_pass:
        return {"Allows high frequencies, blocks low frequencies", "DC blocking, bass filtering",
                "Can cause phase shifts at low frequencies"};
    case FilterType::band_pass:
        return {"Allows a specific frequency range, blocks the rest",
                "Isolating a frequency band, resonance selection",
                "Narrower band = higher Q, longer ringing"};
    case FilterType::band_stop:
        return {"Blocks specific frequency range", "Interference removal, hum filtering",
                "Deep notches may cause ringing"};
    case FilterType::zero:
        return {"Blocks every frequency: the output is silence",
                "None: a numerator of zeros removes the whole signal",
                "Give the numerator at least one non-zero coefficient"};
    case FilterType::custom:
        break;
    }
    return {"Custom frequency response", "Specialized applications",
            "Verify stability and performance"};
}

}  // namespace

FilterType identify_filter_type(const AnalogFilter& filter, int sample_rate, std::size_t points)
{
    if (without_leading_zeros(filter.num).empty())
        return FilterType::zero;
    const MagnitudeCurve curve = analysis_curve(filter, sample_rate, points);
    const std::vector<Complex> pole_list = poles(filter);
    const std::vector<Complex> zero_list = zeros(filter);
    // The slopes of |H| itself at the two ends of the band, from the poles
    // and zeros: the -200 dB guard floor of the curve never reads as a flat
    // end.
    const End low = classify(log_magnitude_slope(zero_list, pole_list, curve.freqs_hz.front()));
    const End high = classify(log_magnitude_slope(zero_list, pole_list, curve.freqs_hz.back()));
    const std::vector<double>& magnitude_db = curve.magnitude_db;
    if (low == End::flat && high == End::flat) {
        if (std::any_of(magnitude_db.begin(), magnitude_db.end(), [](double m) { return std::isnan(m); }))
            return FilterType::custom;
        const double low_level = magnitude_db.front();
        const double end_floor = std::min(magnitude_db.front(), magnitude_db.back());
        double largest_departure = 0.0;
        double lowest = magnitude_db.front();
        for (double m : magnitude_db) {
            largest_departure = std::max(largest_departure, std::abs(m - low_level));
            lowest = std::min(lowest, m);
        }
        if (largest_departure <= all_pass_tolerance_db)
            return FilterType::all_pass;
        if (lowest < end_floor - notch_depth_db)
            return FilterType::band_stop;
        return FilterType::custom;
    }
    if (low == End::flat && high == End::falling)
        return FilterType::low_pass;
    if (low == End::rising && high == End::flat)
        return FilterType::high_pass;
    if (low == End::rising && high == End::falling)
        return FilterType::band_pass;
    return FilterType::custom;
}

std::string filter_type_name(FilterType type)
{
    switch (type) {
    case FilterType::all_pass: return "All-Pass";
    case FilterType::low_pass: return "Low-Pass";
    case FilterType::high_pass: return "High-Pass";
    case FilterType::band_pass: return "Band-Pass";
    case FilterType::band_stop: return "Band-Stop/Notch";
    case FilterType::zero: return "None (H = 0)";
    case FilterType::custom: break;
    }
    return "Complex/Custom";
}

std::string generate_educational_content(const AnalogFilter& filter, int sample_rate, std::size_t points)
{
    std::string out = "Filter Identification & Design Guidelines:\n";
    try {
        const FilterType type = identify_filter_type(filter, sample_rate, points);
        const TypeText text = type_text(type);
        out += "  → Detected filter type: " + filter_type_name(type) + "\n";
        out += std::string("  → Characteristics: ") + text.characteristics + "\n";
        out += std::string("  → Use case: ") + text.use_case + "\n";
        out += std::string("  → Design tip: ") + text.design_tip + "\n";

        out += "\nCommon Design Considerations:\n"
               "  → Stability: Ensure all poles in left half-plane\n"
               "  → Order vs. Performance: Higher order = better selectivity, more delay\n"
               "  → Phase Response: Important for audio quality and timing\n"
               "  → Implementation: Consider numerical precision in digital systems\n";
        out += "\nDesign Trade-offs:\n"
               "  → Sharpness vs. Ringing: Sharper transitions cause more oscillation\n"
               "  → Selectivity vs. Delay: Better frequency separation increases group delay\n"
               "  → Stability vs. Performance: Conservative designs may limit performance\n"
               "  → Simplicity vs. Precision: Simple filters easier to implement but less precise\n";
        out += "\nPractical Implementation Tips:\n"
               "  → Test with real signals: Always verify with actual audio content\n"
               "  → Consider tolerances: Real components have variations\n"
               "  → Monitor phase: Phase distortion can affect audio quality\n"
               "  → Validate assumptions: Check if theoretical predictions match reality\n";
        out += "\nCommon Design Mistakes to Avoid:\n"
               "  → Ignoring stability margins: Poles too close to imaginary axis\n"
               "  → Over-designing: Unnecessary complexity for the application\n"
               "  → Neglecting phase: Focusing only on magnitude response\n"
               "  → Poor scaling: Coefficients that cause numerical problems\n";
    } catch (const std::exception& e) {
        out += "Error generating educational content: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

}  // namespace sorvane
