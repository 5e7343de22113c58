#pragma once

#include <string_view>

namespace sorvane {

// Reads a decimal number the way the controls' texts are read: surrounding
// whitespace ignored, an optional sign, digits with an optional point and
// exponent ("5", " -2.5 ", "1e3", ".5"), or inf / infinity / nan in any
// case. Values beyond the double range become +-inf (or 0 when too small).
// Throws sorvane::Error "could not convert string to float: '<text>'" for
// anything else, including an empty text.
[[nodiscard]] double parse_float(std::string_view text);

}  // namespace sorvane
