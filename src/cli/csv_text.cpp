/*
 * Turns one text or one double into the characters of a CSV field.
 */
#include "cli/csv_text.h"

#include <charconv>
#include <system_error>

namespace sorvane::cli {

std::string csv_field(std::string_view text)
{
    const bool quote = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                       (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote)
        return std::string(text);
    std::string out = "\"";
    // The text a"b comes out as "a""b" with its enclosing quotes.
    for (const char c : text)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string csv_number(double value)
{
    // The shortest form needs at most 24 characters, as in -2.2250738585072014e-308.
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace sorvane::cli
