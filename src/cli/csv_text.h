#pragma once

#include <string>
#include <string_view>

// The CSV sheets that batch and grade write: RFC 4180, a header row, CRLF
// line ends, the same rows giving the same bytes.

namespace sorvane::cli {

// One field as RFC 4180 writes it: quoted (with its quotes doubled) when it
// holds a comma, a quote, a line break or surrounding space.
[[nodiscard]] std::string csv_field(std::string_view text);

// The shortest text that reads back as the same double ("0.1", "-45.2",
// "1e+300").
[[nodiscard]] std::string csv_number(double value);

// Appends one row: each field as csv_field writes it, separated by commas,
// ended by CRLF. `fields` is any range of texts.
template <class Fields>
void add_csv_row(std::string& out, const Fields& fields)
{
    bool first = true;
    for (const auto& field : fields) {
        if (!first)
            out += ',';
        out += csv_field(field);
        first = false;
    }
    out += "\r\n";
}

}  // namespace sorvane::cli
