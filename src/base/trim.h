#pragma once

#include <string_view>

namespace sorvane {

// White space as the C locale has it: space, tab, line feed, vertical tab,
// form feed and carriage return. Independent of the locale the application
// has set; bytes of multi-byte characters are never white space.
[[nodiscard]] constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// `text` without the white space at both ends; a view into the same
// characters. Only white space is removed, nothing inside the text.
[[nodiscard]] constexpr std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace sorvane
