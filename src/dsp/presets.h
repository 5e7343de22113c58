#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sorvane {

// One example filter of the course assignment, as its button loads it.
struct Preset {
    std::string_view key;          // the load_preset argument
    std::string_view button_text;
    std::string_view numerator;    // texts written into the coefficient boxes
    std::string_view denominator;
    std::string_view status_text;  // status line right after loading
};

// The presets in button order: all-pass, band-stop, band-pass.
[[nodiscard]] std::span<const Preset> presets();

// The preset with that key, or nullptr.
[[nodiscard]] const Preset* find_preset(std::string_view key);

// What the status line adds once a preset has been applied: where the
// preset acts and what that means for the sound, e.g. for the band-stop
// "Task 1b band-stop: its notch lies at 1 rad/s (0.1592 Hz), far below the
// audible band, so at audio frequencies it sounds like no filter at all
// until its frequency is scaled up." Empty for the all-pass.
[[nodiscard]] std::string preset_note(const Preset& preset);

}  // namespace sorvane
