// Any text typed into a coefficient box: the parser either returns a
// non-empty array of finite numbers or throws sorvane::Error carrying the
// one message format the filter dialog shows. Anything else is a bug.
#include "base/error.h"
#include "dsp/coefficient_parser.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

bool ends_with(const std::string& s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const std::vector<double> values = sorvane::parse_coefficients(text);
        if (values.empty())
            std::abort();
        for (double v : values) {
            if (!std::isfinite(v))
                std::abort();
        }
    } catch (const sorvane::Error& e) {
        const std::string message = e.what();
        if (!starts_with(message, "Invalid coefficient format: ") ||
            !ends_with(message, ". Use format: [1, 2, 3] or 1, 2, 3"))
            std::abort();
    }
    return 0;
}
