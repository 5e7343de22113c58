#pragma once

#include <cstdint>
#include <string>

namespace sorvane {

// Number forms used in the program's texts, matching the formats the texts
// are written with: fixed(x, 2) is "{x:.2f}", grouped(n) is "{n:,}".
// Non-finite values print as "nan", "inf" and "-inf".
[[nodiscard]] std::string fixed(double value, int decimals);
[[nodiscard]] std::string grouped(std::int64_t value);

// fixed(value, decimals), except that a value that rounds to zero is written
// without a sign: "0.0" where fixed(-0.017, 1) gives "-0.0". For the
// program's sentences, where "-0.0 dB" would read as a loss.
[[nodiscard]] std::string fixed_no_minus_zero(double value, int decimals);

// A length of time for the program's sentences: three significant digits in
// the unit that puts 1 to 999 before it, "5.00 µs", "3.20 ms", "1.25 s",
// "120 s" (seconds above that too: "3600 s"), nanoseconds below 1 µs with
// three significant digits however small. "0 s" for a time under 1 ps in
// size (no audio filter acts on that scale, and it hides rounding left over
// from a sum that is 0). A negative time keeps its sign ("-1.00 s"); a
// non-finite one reads "nan s", "inf s" or "-inf s".
[[nodiscard]] std::string time_text(double seconds);

// The shortest text that reads back as the same double, with at least one
// decimal in positional form (1.0, 0.1, -2.5), and exponent form with a sign
// and two or more exponent digits below 1e-4 and from 1e16 (1e-05, 2.5e+16).
[[nodiscard]] std::string shortest_repr(double value);

// A length of time as a clock shows it, whole seconds rounded down:
// "0:42", "3:00", "1:00:00", "12:03:07". Negative or non-finite: "0:00".
[[nodiscard]] std::string clock_time(double seconds);

}  // namespace sorvane
