/*
 * Keeps a fixed table of three example filters as coefficient texts and hands out a view of it or
 * a pointer into it; both stay valid for the whole run because the table has static storage. The
 * note is computed from the parsed coefficient texts, so a changed denominator also changes the
 * frequency it quotes.
 */
#include "dsp/presets.h"

#include "dsp/analog_filter.h"
#include "dsp/coefficient_parser.h"
#include "dsp/figure_text.h"

#include <array>
#include <cmath>
#include <numbers>

namespace sorvane {
namespace {

// The band-stop and band-pass filters share s^2 + 0.1 s + 1: a resonance at
// 1 rad/s (about 0.159 Hz) with damping ratio 0.05.
constexpr std::array<Preset, 3> table{{
    {"allpass", "✅ Task 1a: All-Pass (no change)", "[1]", "[1]",
     "Loaded All-Pass filter: H(s) = 1/1 (Task 1a)"},
    {"bandstop", "🚫 Task 1b: Band-Stop (eliminates frequencies)", "[1, 0, 1]", "[1, 0.1, 1]",
     "Loaded Band-Stop filter: eliminates middle frequencies (Task 1b)"},
    {"bandpass", "🎵 Task 1c: Band-Pass (allows frequencies)", "[1, 0]", "[1, 0.1, 1]",
     "Loaded Band-Pass filter: allows middle frequencies only (Task 1c)"},
}};

}  // namespace

std::span<const Preset> presets()
{
    return table;
}

std::string preset_note(const Preset& preset)
{
    if (preset.key == "allpass")
        return {};
    // Both share s^2 + 0.1 s + 1: natural frequency sqrt(1 / 1) rad/s.
    const AnalogFilter h{parse_coefficients(preset.numerator), parse_coefficients(preset.denominator)};
    // For a s^2 + b s + c this is sqrt(c / a): [1, 0.1, 1] gives 1 rad/s, and 1 / (2 pi) = 0.1592
    // Hz. The denominator must not be empty.
    const double wn = std::sqrt(h.den.back() / h.den.front());
    const std::string where = short_number(wn) + " rad/s (" + short_number(wn / (2.0 * std::numbers::pi)) + " Hz)";
    if (preset.key == "bandstop")
        return "Task 1b band-stop: its notch lies at " + where +
               ", far below the audible band, so at audio frequencies it sounds like no filter at all until its "
               "frequency is scaled up.";
    // Reached by every key not handled above, so a new table entry needs its own branch.
    return "Task 1c band-pass: its peak lies at " + where +
           ", far below the audible band, so at audio frequencies it only tilts the sound (\u221220 dB per "
           "decade, the lows louder) until its frequency is scaled up.";
}

const Preset* find_preset(std::string_view key)
{
    for (const Preset& preset : table) {
        if (preset.key == key)
            return &preset;
    }
    return nullptr;
}

}  // namespace sorvane
