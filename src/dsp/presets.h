#pragma once

#include <span>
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

}  // namespace sorvane
