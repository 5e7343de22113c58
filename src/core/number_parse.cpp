#include "core/number_parse.h"

#include "core/error.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace sorvane {

double parse_float(std::string_view text)
{
    const auto fail = [&text]() -> double {
        throw Error("could not convert string to float: '" + std::string(text) + "'");
    };

    std::string_view body = text;
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front())))
        body.remove_prefix(1);
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back())))
        body.remove_suffix(1);

    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // from_chars takes no sign of its own here, and no "nan(...)" payloads.
    if (body.empty() || body.front() == '+' || body.front() == '-' ||
        body.find('(') != std::string_view::npos)
        return fail();

    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    if (end != body.data() + body.size())
        return fail();
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; strtod gives inf or 0. It
        // reads in the C locale, whatever locale the application has set.
        static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
        value = strtod_l(std::string(body).c_str(), nullptr, c_locale);
    } else if (ec != std::errc()) {
        return fail();
    }
    return negative ? -value : value;
}

}  // namespace sorvane
