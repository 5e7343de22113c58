#include "dsp/presets.h"

#include <array>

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

const Preset* find_preset(std::string_view key)
{
    for (const Preset& preset : table) {
        if (preset.key == key)
            return &preset;
    }
    return nullptr;
}

}  // namespace sorvane
