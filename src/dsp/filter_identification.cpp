/*
 * Turns the measured features of an analog H into text for the user: the name of its type, three
 * lines about that type and a fixed block of general advice. The measuring is left to
 * response_features, from which identify_filter_type keeps just the type. The text path starts in
 * generate_educational_content, which gets the features from a SharedFeatures and hands them to
 * format_educational_content; that function puts the lines that depend on the type ahead of the
 * advice. No state is kept here between calls.
 */
#include "dsp/report.h"

#include "base/error.h"
#include "base/text_format.h"

#include <cmath>
#include <exception>

namespace sorvane {

namespace {

// The returns in type_text fill these by position. All three are strings, so a changed order would
// still compile and print a text under the wrong label.
struct TypeText {
    std::string characteristics;
    std::string use_case;
    std::string design_tip;
};

std::string db(double value)
{
    return fixed_no_minus_zero(value, 2);
}

// The three lines of each type, true of the H at hand: where a line
// depends on H, it says so with the figure.
TypeText type_text(const ResponseFeatures& f)
{
    // The gains are dereferenced without a test, so the features must carry dc_gain_db for
    // all_pass, constant_gain and a low_pass that levels off, and hf_gain_db as well for the last.
    switch (f.type) {
    case FilterType::all_pass:
        // Half of the last digit db() prints: a gain of 0.004 dB would read as 0.00, so it is
        // worded as no attenuation, while 0.3 dB is stated as 0.30 dB.
        return {std::abs(*f.dc_gain_db) < 0.005
                    ? std::string("Passes all frequencies without attenuation")
                    : "Passes every frequency with the same gain (" + db(*f.dc_gain_db) + " dB); only the phase changes",
                "Phase shifting without magnitude change",
                "Its effect is in time, not in level: the delay peaks at " + time_text(f.max_delay_s) + " (at " +
                    hz_text(f.max_delay_f_hz) + " Hz)"};
    case FilterType::low_pass: {
        std::string tip;
        // A negative slope means H keeps falling: -40 is printed as 40 dB/decade, the mark of two
        // more poles than zeros. Otherwise the response levels off, and the floor is the distance
        // between the two gains: 0 dB at DC and -35.5 dB at high frequencies give 35.50 dB.
        if (f.high_asymptote_db_per_decade < 0)
            tip = "The stopband falls " + std::to_string(-f.high_asymptote_db_per_decade) +
                  " dB/decade (20 per excess pole); each further pole steepens it by 20 dB/decade and adds delay";
        else
            tip = "The attenuation above the corner never exceeds its stopband floor of " +
                  db(*f.dc_gain_db - *f.hf_gain_db) + " dB";
        return {"Allows low frequencies, blocks high frequencies",
                "Anti-aliasing, noise reduction, smoothing", tip};
    }
    case FilterType::high_pass:
        return {"Allows high frequencies, blocks low frequencies", "DC blocking, bass filtering",
                "Can cause phase shifts at low frequencies"};
    case FilterType::band_pass:
        return {"Allows a specific frequency range, blocks the rest",
                "Isolating a frequency band, resonance selection",
                "Narrower band = higher Q, longer ringing"};
    case FilterType::band_stop:
        return {"Blocks specific frequency range",
                "Interference removal, hum filtering",
                "A narrower notch (higher Q) puts the poles nearer the jω axis: it rings longer after a transient"};
    case FilterType::constant_gain:
        return {"Multiplies every frequency by the same factor (" + db(*f.dc_gain_db) + " dB): no filtering",
                "Level change only",
                "After the peak normalisation of the result the filtered audio sounds like the working signal"};
    // H = 0 has no finite level in dB, so these lines quote no figure.
    case FilterType::zero:
        return {"Blocks every frequency: the output is silence",
                "None: a numerator of zeros removes the whole signal",
                "Give the numerator at least one non-zero coefficient"};
    // Leaves the switch for the generic text below. With no default label, compilers can warn when
    // a new enumerator is not handled here.
    case FilterType::custom:
        break;
    }
    return {"Custom frequency response", "Specialized applications", "Verify stability and performance"};
}

}  // namespace

FilterType identify_filter_type(const AnalogFilter& filter, int sample_rate)
{
    return response_features(filter, sample_rate).type;
}

std::string filter_type_name(FilterType type)
{
    switch (type) {
    case FilterType::all_pass: return "All-Pass";
    case FilterType::low_pass: return "Low-Pass";
    case FilterType::high_pass: return "High-Pass";
    case FilterType::band_pass: return "Band-Pass";
    case FilterType::band_stop: return "Band-Stop/Notch";
    case FilterType::constant_gain: return "Constant Gain";
    case FilterType::zero: return "None (H = 0)";
    case FilterType::custom: break;
    }
    return "Complex/Custom";
}

// Exceptions are not caught here; generate_educational_content turns them into a line of text.
std::string format_educational_content(const ResponseFeatures& features)
{
    std::string out;
    const TypeText text = type_text(features);
    out += "  → Detected filter type: " + filter_type_name(features.type) + "\n";
    out += "  → Characteristics: " + text.characteristics + "\n";
    out += "  → Use case: " + text.use_case + "\n";
    out += "  → Design tip: " + text.design_tip + "\n";

    // From here on the text is constant, the same for every H.
    out += "\nThe blocks below are general advice, true of filters in general rather than measured on this H.\n";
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
    return out;
}

std::string generate_educational_content(const AnalogFilter& filter, int sample_rate)
{
    // The temporary lives until the call returns, so the reference stays valid. It is built
    // outside the other overload's try block: an exception from its constructor reaches the
    // caller.
    return generate_educational_content(SharedFeatures(filter, sample_rate));
}

std::string generate_educational_content(const SharedFeatures& features)
{
    std::string out = "Filter Identification & Design Guidelines:\n";
    // If getting or formatting the features throws, nothing has been appended yet, so the error
    // line directly follows the heading and no half-written section appears.
    try {
        out += format_educational_content(features.get());
    } catch (const std::exception& e) {
        out += "Error generating educational content: " + std::string(e.what()) + "\n";
    }
    return out + "\n";
}

}  // namespace sorvane
