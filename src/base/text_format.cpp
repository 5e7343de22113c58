/*
 * Writes numbers and times as text for the program's sentences. fixed() is the base that the
 * signless-zero and unit forms build on, and to_chars supplies its digits. shortest_repr takes its
 * digits from to_chars too but places the point itself, while grouped and clock_time work on whole
 * numbers.
 */
#include "base/text_format.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <cstdlib>

namespace sorvane {

std::string fixed(double value, int decimals)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    // to_chars ignores the locale: the texts always use a decimal point.
    std::array<char, 512> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                      std::chars_format::fixed, decimals);
    // The largest doubles have 309 digits before the point, so the buffer is too small only with
    // some 200 decimals or more; the fallback then writes six decimals.
    if (result.ec != std::errc())
        return std::to_string(value);
    return {text.data(), result.ptr};
}

std::string fixed_no_minus_zero(double value, int decimals)
{
    std::string text = fixed(value, decimals);
    // True only for texts made of minus, zeros and point: "-0.0" loses its sign, "-0.1" and "-inf"
    // keep theirs.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string time_text(double seconds)
{
    if (!std::isfinite(seconds))
        return fixed(seconds, 0) + " s";
    const double size = std::abs(seconds);
    if (size < 1e-12)
        return "0 s";
    struct Unit {
        double seconds;
        const char* name;
    };
    static constexpr std::array<Unit, 4> units{{{1.0, "s"}, {1e-3, "ms"}, {1e-6, "µs"}, {1e-9, "ns"}}};
    // The largest unit the time reaches once rounded to three digits, so
    // that 999.7 µs reads "1.00 ms", not "1000 µs".
    const Unit* unit = &units.back();
    for (const Unit& u : units) {
        if (size >= 0.9995 * u.seconds) {
            unit = &u;
            break;
        }
    }
    const double value = size / unit->seconds;
    int decimals = 0;
    // Each leading zero after the point adds a decimal: 0.05 ns gives 2 + 2 = 4 and reads
    // "0.0500". The factor 1.0005 allows for rounding up, so that 0.9997 ms reads "1.00" and not
    // "1.000". The limits 9.995 and 99.95 do the same for larger values: 9.996 reads "10.0".
    if (value < 9.995)
        decimals = 2 + std::max(0, -static_cast<int>(std::floor(std::log10(value * 1.0005))));
    else if (value < 99.95)
        decimals = 1;
    return (seconds < 0.0 ? "-" : "") + fixed(value, decimals) + " " + unit->name;
}

std::string grouped(std::int64_t value)
{
    const bool negative = value < 0;
    // Negated as unsigned, because the magnitude of the smallest int64 does not fit in an int64.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                                             : static_cast<std::uint64_t>(value);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    // The first group takes what is left over from groups of three: 1234567 has 7 digits, so "1"
    // comes first, then ",234" and ",567".
    const std::size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, first);
    for (std::size_t i = first; i < digits.size(); i += 3) {
        out.push_back(',');
        out.append(digits, i, 3);
    }
    return negative ? "-" + out : out;
}

std::string shortest_repr(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    if (value == 0.0)
        return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form, then laid out the way
    // Python's repr() lays them out.
    std::array<char, 64> buf{};
    const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                      std::chars_format::scientific);
    std::string sci(buf.data(), result.ptr);
    const std::size_t e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    // Reads the signed number after the e, so "1.2e-04" gives -4.
    const int exponent = std::atoi(sci.c_str() + e_pos + 1);
    const bool negative = mantissa.front() == '-';
    if (negative)
        mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.')
            digits.push_back(c);

    std::string out;
    if (exponent < -4 || exponent >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        char exp_text[16];
        std::snprintf(exp_text, sizeof exp_text, "e%c%02d", exponent < 0 ? '-' : '+',
                      std::abs(exponent));
        out += exp_text;
    } else if (exponent < 0) {
        // 0.00012 has the digits "12" and exponent -4, so three zeros go between the point and the
        // digits.
        out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto int_len = static_cast<std::size_t>(exponent + 1);
        // 1200 has the digits "12" and four integer places, so two zeros fill up and ".0" follows.
        // 123.45 has more digits than places and is split after the third.
        if (digits.size() <= int_len) {
            out = digits + std::string(int_len - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        }
    }
    return negative ? "-" + out : out;
}

std::string clock_time(double seconds)
{
    // The cap keeps the conversion within int64, and the cast drops the fraction: 3725.9 becomes
    // 3725 and reads "1:02:05".
    const auto whole = std::isfinite(seconds) && seconds > 0.0 ? static_cast<std::int64_t>(std::min(seconds, 1e15)) : 0;
    const auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole / 60 % 60;
    if (hours > 0)
        return std::to_string(hours) + ":" + two(minutes) + ":" + two(whole % 60);
    return std::to_string(minutes) + ":" + two(whole % 60);
}

}  // namespace sorvane
