/*
 * Turns typed text into a list of finite coefficients or throws an Error that names the problem.
 * parse_coefficients trims the text and tries read_strict, which works on tokens and accepts a
 * bracketed or bare list separated by commas. If that gives no result, read_lenient splits the raw
 * text at commas and forgives stray square brackets and empty pieces. Both rely on read_number for
 * the syntax of a number; it reports bad text as nullopt, and read_or_fail turns that into the
 * error shown to the user.
 */
#include "filter/coefficient_parser.h"

#include "core/error.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <span>
#include <string>

namespace sorvane {
namespace {

// Spelled out, like is_digit, so that the result does not depend on the locale and a negative char
// is no problem.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Folds ASCII letters of the first argument alone; the second must already be in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view lower)
{
    if (a.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

[[noreturn]] void fail(const std::string& inner)
{
    throw Error("Invalid coefficient format: " + inner + ". Use format: [1, 2, 3] or 1, 2, 3");
}

// The piece as the user should see it in a one-line message: every run of
// white space (a line break typed inside a box among it) becomes one space.
std::string shown(std::string_view piece)
{
    std::string out;
    bool in_space = false;
    // Bytes from 0x80 up pass unchanged, so UTF-8 text survives; the cast to unsigned char keeps
    // them from comparing as negative and becoming '?'.
    for (char c : piece) {
        if (is_space(c)) {
            if (!in_space)
                out += ' ';
            in_space = true;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            // A pasted control character (NUL would cut the message short).
            out += '?';
            in_space = false;
        } else {
            out += c;
            in_space = false;
        }
    }
    return out;
}

[[noreturn]] void fail_conversion(std::string_view piece)
{
    fail("could not convert '" + shown(piece) + "' to a number");
}

double read_or_fail(std::string_view piece)
{
    if (auto value = read_number(piece))
        return *value;
    fail_conversion(piece);
}

// Strict reading. Tokens are brackets, parentheses, commas and words (runs of
// anything else); every word must be a number, True or False.
enum class Kind { open_square, close_square, open_round, close_round, comma, value };

// The value has a meaning for Kind::value alone.
struct Token {
    Kind kind;
    double value = 0.0;
};

// One unreadable word rejects the whole text, which sends parse_coefficients to the lenient
// reading. "[1, True]" gives five tokens, with True as 1.0.
std::optional<std::vector<Token>> tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (is_space(c)) {
            ++i;
            continue;
        }
        switch (c) {
        case '[': tokens.push_back({Kind::open_square}); ++i; continue;
        case ']': tokens.push_back({Kind::close_square}); ++i; continue;
        case '(': tokens.push_back({Kind::open_round}); ++i; continue;
        case ')': tokens.push_back({Kind::close_round}); ++i; continue;
        case ',': tokens.push_back({Kind::comma}); ++i; continue;
        default: break;
        }
        // The character at i is neither space nor delimiter, so the word has at least one
        // character and the loop moves on.
        std::size_t end = i;
        while (end < text.size() && !is_space(text[end]) && text[end] != '[' && text[end] != ']' &&
               text[end] != '(' && text[end] != ')' && text[end] != ',')
            ++end;
        const std::string_view word = text.substr(i, end - i);
        i = end;
        if (word == "True") {
            tokens.push_back({Kind::value, 1.0});
        } else if (word == "False") {
            tokens.push_back({Kind::value, 0.0});
        } else if (auto value = read_number(word)) {
            tokens.push_back({Kind::value, *value});
        } else {
            return std::nullopt;
        }
    }
    return tokens;
}

// value (',' value)* ','?  or nothing at all.
std::optional<std::vector<double>> read_elements(std::span<const Token> tokens)
{
    std::vector<double> values;
    std::size_t i = 0;
    // Values and commas must alternate, starting with a value: "1, 2," passes, while "1 2", "1,,2"
    // and any bracket inside the list do not. An empty span gives an empty list, not nullopt.
    while (i < tokens.size()) {
        if (tokens[i].kind != Kind::value)
            return std::nullopt;
        values.push_back(tokens[i].value);
        ++i;
        if (i == tokens.size())
            break;
        if (tokens[i].kind != Kind::comma)
            return std::nullopt;
        ++i;
    }
    return values;
}

std::optional<std::vector<double>> read_strict(std::string_view text)
{
    const auto tokens = tokenize(text);
    if (!tokens || tokens->empty())
        return std::nullopt;
    std::span<const Token> all(*tokens);
    const Kind first = all.front().kind;
    const Kind last = all.back().kind;
    // A single token cannot both open and close, so a match means at least two tokens and the size
    // - 2 below cannot wrap. A mixed pair such as "[1, 2)" falls through and is refused at its
    // bracket.
    if ((first == Kind::open_square && last == Kind::close_square) ||
        (first == Kind::open_round && last == Kind::close_round)) {
        // "(5)" is a number in parentheses, "(5,)" a one-element list: same values.
        return read_elements(all.subspan(1, all.size() - 2));
    }
    // Bare elements: one number alone, or numbers separated by commas.
    return read_elements(all);
}

// Accepts what the strict reading refuses, such as "[1, 2" or "1,,2". Without a comma the whole
// text has to be one number, so "1 2" fails here with its full text in the message. True and False
// are not known here.
std::vector<double> read_lenient(std::string_view text)
{
    std::vector<double> values;
    if (text.find(',') == std::string_view::npos) {
        values.push_back(read_or_fail(text));
        return values;
    }
    while (!text.empty() && (text.front() == '[' || text.front() == ']'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '[' || text.back() == ']'))
        text.remove_suffix(1);
    std::size_t start = 0;
    // The bound includes the size itself so that the empty piece after a closing comma is visited
    // and skipped; the next start is then size + 1 and ends the loop before substr could throw.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        const std::string_view piece = trim(text.substr(start, comma - start));
        if (!piece.empty())
            values.push_back(read_or_fail(piece));
        start = comma + 1;
    }
    return values;
}

// Decimal exponent of the leading significant digit of a syntactically valid
// number: 2 for "123.4", -3 for "0.0012e0", 400 for "1e400".
long long leading_exponent(std::string_view digits_and_exponent)
{
    bool seen_point = false;
    long long integer_digits = 0;
    std::size_t i = 0;
    for (; i < digits_and_exponent.size(); ++i) {
        const char c = digits_and_exponent[i];
        if (c == '.') {
            seen_point = true;
            continue;
        }
        if (!is_digit(c))
            break;
        if (!seen_point)
            ++integer_digits;
    }
    long long exponent = 0;
    if (i < digits_and_exponent.size()) {
        std::string_view e = digits_and_exponent.substr(i + 1);
        bool negative = false;
        if (!e.empty() && (e.front() == '+' || e.front() == '-')) {
            negative = e.front() == '-';
            e.remove_prefix(1);
        }
        for (char c : e) {
            // The cap keeps a very long exponent from overflowing.
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        }
        if (negative)
            exponent = -exponent;
    }
    // Find the first non-zero digit.
    long long first_nonzero = 0;
    long long index = 0;  // digits seen so far
    bool found = false;
    for (char c : digits_and_exponent.substr(0, i)) {
        if (c == '.')
            continue;
        if (c != '0') {
            first_nonzero = index;
            found = true;
            break;
        }
        ++index;
    }
    // A mantissa of zeros has no leading digit; the smallest value makes the caller's test for a
    // positive exponent fail.
    if (!found)
        return std::numeric_limits<long long>::min();
    // For "0.0012e0" there is one integer digit and the first non-zero digit has index 3: 1 - 1 -
    // 3 + 0 = -3.
    return integer_digits - 1 - first_nonzero + exponent;
}

}  // namespace

// Reads one number with nothing around it, not even white space; infinities and NaN are allowed
// here and refused later by parse_coefficients.
std::optional<double> read_number(std::string_view text)
{
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off first because std::from_chars does not accept a leading '+'. A second
    // sign then fails the digit check.
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    const double sign = negative ? -1.0 : 1.0;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
        return sign * std::numeric_limits<double>::infinity();
    if (equals_ignoring_case(body, "nan"))
        return std::numeric_limits<double>::quiet_NaN();

    // digits [. digits] | . digits, then optional exponent.
    std::size_t i = 0;
    // Counts digits on both sides of the point, so "5." and ".5" pass and a lone "." does not.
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
    if (mantissa_digits == 0)
        return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-'))
            ++i;
        std::size_t exponent_digits = 0;
        while (i < body.size() && is_digit(body[i])) {
            ++i;
            ++exponent_digits;
        }
        if (exponent_digits == 0)
            return std::nullopt;
    }
    if (i != body.size())
        return std::nullopt;

    double value = 0.0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), value,
                                        std::chars_format::general);
    // from_chars leaves value untouched when out of range and does not say in which direction. The
    // leading exponent decides: "1e400" becomes infinity, "1e-400" becomes zero.
    if (result.ec == std::errc::result_out_of_range) {
        value = leading_exponent(body) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
        return std::nullopt;
    }
    return sign * value;
}

// Never returns an empty list or a value that is not finite; each failure leaves as an Error.
std::vector<double> parse_coefficients(std::string_view text)
{
    // Line breaks are white space like any other: "1<newline>2" is two
    // numbers side by side, not 12.
    const std::string_view cleaned = trim(text);
    if (cleaned.empty())
        fail("Empty coefficient input");

    std::vector<double> values;
    if (auto strict = read_strict(cleaned))
        values = std::move(*strict);
    else
        values = read_lenient(cleaned);

    // Reached by "[]", which is a valid empty list to read_strict, and by "," whose pieces
    // read_lenient skips.
    if (values.empty())
        fail("No valid coefficients found");
    // Catches typed "inf" and "nan" as well as numbers too large for a double, such as "1e400".
    for (double v : values) {
        if (!std::isfinite(v))
            fail("Coefficients must be finite numbers");
    }
    return values;
}

}  // namespace sorvane
