#pragma once

#include <cstdint>
#include <string>

namespace sorvane {

// Number forms used in the program's texts, matching the formats the texts
// are written with: fixed(x, 2) is "{x:.2f}", grouped(n) is "{n:,}".
// Non-finite values print as "nan", "inf" and "-inf".
[[nodiscard]] std::string fixed(double value, int decimals);
[[nodiscard]] std::string grouped(std::int64_t value);

// The shortest text that reads back as the same double, with at least one
// decimal in positional form (1.0, 0.1, -2.5), and exponent form with a sign
// and two or more exponent digits below 1e-4 and from 1e16 (1e-05, 2.5e+16).
[[nodiscard]] std::string shortest_repr(double value);

}  // namespace sorvane
