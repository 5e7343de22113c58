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

// A length of time as a clock shows it, whole seconds rounded down:
// "0:42", "3:00", "1:00:00", "12:03:07". Negative or non-finite: "0:00".
[[nodiscard]] std::string clock_time(double seconds);

}  // namespace sorvane
