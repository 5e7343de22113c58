#pragma once

#include "base/number_parse.h"  // read_number, the reader of each number

#include <string_view>
#include <vector>

namespace sorvane {

// Reads the text of one coefficient box as the coefficients of a polynomial
// in s, highest power first. Accepted forms, with white space (line breaks
// included) allowed around every number, bracket and comma:
//   5   (5)   [1, 2, 3]   [1, 2, 3,]   (1, 2, 3)   (5,)   1, 2, 3   5,
// True and False read as 1 and 0 in these forms. Text that is not one of
// them gets a lenient second reading when it holds a comma: runs of '[' and
// ']' are stripped from both ends, the rest is cut at commas, empty pieces
// are skipped and every other piece must be one number ("[1, 2", "[1,,2]").
// Without a comma the whole text must be one number.
// The result has at least one element and every element is finite;
// otherwise throws sorvane::Error with
//   "Invalid coefficient format: {inner}. Use format: [1, 2, 3] or 1, 2, 3".
[[nodiscard]] std::vector<double> parse_coefficients(std::string_view text);

}  // namespace sorvane
