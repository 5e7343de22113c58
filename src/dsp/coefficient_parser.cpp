#include "dsp/coefficient_parser.h"

#include "base/error.h"
#include "base/number_parse.h"
#include "base/trim.h"

#include <cmath>
#include <span>
#include <string>

namespace sorvane {
namespace {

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

struct Token {
    Kind kind;
    double value = 0.0;
};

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
    if ((first == Kind::open_square && last == Kind::close_square) ||
        (first == Kind::open_round && last == Kind::close_round)) {
        // "(5)" is a number in parentheses, "(5,)" a one-element list: same values.
        return read_elements(all.subspan(1, all.size() - 2));
    }
    // Bare elements: one number alone, or numbers separated by commas.
    return read_elements(all);
}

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

}  // namespace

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

    if (values.empty())
        fail("No valid coefficients found");
    for (double v : values) {
        if (!std::isfinite(v))
            fail("Coefficients must be finite numbers");
    }
    return values;
}

}  // namespace sorvane
