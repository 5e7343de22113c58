#pragma once

#include <optional>
#include <string_view>

namespace sorvane {

// The one reader of decimal numbers typed by the user (coefficients, noise
// levels, durations, frequencies).
//
// read_number: the whole text must be one number, with no white space:
// an optional sign, then digits with an optional decimal point (or a point
// followed by digits), then an optional exponent ("5", "-2.5", "1e-3",
// ".5", "5."); or inf, infinity or nan in any letter case. Independent of
// the C locale. Returns nothing for any other text.
// Out of range: a magnitude beyond the largest double reads as +-infinity,
// never as a finite number, so that every check for a finite value catches
// it (the coefficients, the design frequency, the noise level and the
// playback duration are all checked); a magnitude below the smallest
// subnormal reads as +-0, and one between rounds to the nearest subnormal.
[[nodiscard]] std::optional<double> read_number(std::string_view text);

// read_number on the text with the white space at both ends removed, for
// the texts of the controls. Throws sorvane::Error
// "could not convert string to float: '<text>'" for anything else,
// including an empty text.
[[nodiscard]] double parse_float(std::string_view text);

}  // namespace sorvane
