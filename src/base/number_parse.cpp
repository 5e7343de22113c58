/*
 * Turns typed text into a double in two steps: a hand-written grammar decides whether the text is
 * a number at all, and only then is it converted. from_chars does the conversion, with strtod_l
 * standing in when the value leaves the range of a double. parse_float is the outer layer, which
 * trims the text and turns an empty result into an exception.
 */
#include "base/number_parse.h"

#include "base/error.h"
#include "base/trim.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <system_error>

namespace sorvane {
namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Only `text` is folded, and only its ASCII letters, so `lower` must be given in lower case.
bool equals_ignoring_case(std::string_view text, std::string_view lower)
{
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// digits [. digits] | . digits, then an optional exponent e[sign]digits.
bool is_decimal(std::string_view body)
{
    std::size_t i = 0;
    std::size_t mantissa_digits = 0;
    while (i < body.size() && is_digit(body[i])) {
        ++i;
        ++mantissa_digits;
    }
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) {
            ++i;
            ++mantissa_digits;
        }
    }
    // Refuses the empty text, "." and "e5", while "5." and ".5" have one digit and pass.
    if (mantissa_digits == 0)
        return false;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < body.size() && is_digit(body[i])) {
            ++i;
            ++exponent_digits;
        }
        // "1e" and "1e+" end here. from_chars alone would read the "1" and stop before the e.
        if (exponent_digits == 0)
            return false;
    }
    return i == body.size();
}

}  // namespace

std::optional<double> read_number(std::string_view text)
{
    std::string_view body = text;
    // The sign is taken off by hand because from_chars accepts no leading plus. Only one is
    // removed, so "+-5" leaves "-5", which is_decimal refuses.
    double sign = 1.0;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        sign = body.front() == '-' ? -1.0 : 1.0;
        body.remove_prefix(1);
    }
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (!is_decimal(body))
        return std::nullopt;

    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; strtod rounds correctly to
        // infinity, a subnormal or zero. It reads in the C locale, whatever
        // locale the application has set.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        // The copy supplies the terminating null that a string_view need not have.
        value = strtod_l(std::string(body).c_str(), nullptr, c_locale);
    } else if (ec != std::errc() || end != body.data() + body.size()) {
        return std::nullopt;
    }
    // Multiplying, rather than testing for a negative value, keeps the sign of zero: "-0" gives
    // -0.0.
    return sign * value;
}

double parse_float(std::string_view text)
{
    if (const auto value = read_number(trim(text)))
        return *value;
    throw Error("could not convert string to float: '" + std::string(text) + "'");
}

}  // namespace sorvane
