// The filter designer on any request: from the numbers of a request
// (family, band, edges, ripple, attenuation, order, target, sample rate) or
// from the words of a `sorvane-cli design` command line.
//
// Either the request is refused (sorvane::Error with a message, or the
// command line's UsageError) or the design keeps its promises: a degree of
// at most 20 that is the order, or twice it for a band; texts that read back
// as exactly the filter; a monic denominator;
// designed poles in the left half-plane; margins that are numbers; "meets
// the template" exactly when the margin of the target meets it.
#include "base/error.h"
#include "cli/command_line.h"
#include "cli/design_command.h"
#include "dsp/coefficient_parser.h"
#include "dsp/filter_design.h"

#include "fuzz_input.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace {

void check(const sorvane::DesignRequest& request, const sorvane::DesignResult& result)
{
    const bool band = request.limits.band == sorvane::FilterBand::bandpass ||
                      request.limits.band == sorvane::FilterBand::bandstop;
    if (result.degree > sorvane::max_design_degree || result.degree < 1 ||
        result.degree != (band ? 2 * result.order : result.order))
        std::abort();
    if (request.order != 0 && result.order != request.order)
        std::abort();
    if (sorvane::parse_coefficients(result.numerator_text) != result.filter.num ||
        sorvane::parse_coefficients(result.denominator_text) != result.filter.den)
        std::abort();
    if (result.filter.den.empty() || result.filter.den.front() != 1.0 ||
        static_cast<int>(result.filter.den.size()) != result.degree + 1)
        std::abort();
    for (const auto& pole : result.zpk.poles)
        if (!(pole.real() < 0.0))
            std::abort();
    if (!std::isfinite(result.design_freq_hz) || !(result.design_freq_hz > 0.0))
        std::abort();
    const sorvane::TemplateMargin& judged =
        request.target == sorvane::DesignTarget::analog || !result.digital ? result.analog : *result.digital;
    if (std::isnan(judged.worst_margin_db) || result.meets_template != judged.meets())
        std::abort();
}

void design_and_check(const sorvane::DesignRequest& request)
{
    try {
        check(request, sorvane::design_filter(request));
    } catch (const sorvane::Error& e) {
        if (std::string(e.what()).empty())
            std::abort();
    }
}

using sorvane::fuzzing::FuzzInput;

double edge(FuzzInput& in)
{
    // Mostly audio frequencies, now and then any double at all.
    if (in.integer(0, 7) == 0)
        return in.raw_double();
    return in.fraction_between(0.0, 100000.0);
}

void from_numbers(FuzzInput& in)
{
    sorvane::DesignRequest request;
    request.family = static_cast<sorvane::FilterFamily>(in.integer(0, 4));
    request.bessel_norm = static_cast<sorvane::BesselNorm>(in.integer(0, 2));
    request.limits.band = static_cast<sorvane::FilterBand>(in.integer(0, 3));
    request.target = in.flag() ? sorvane::DesignTarget::applied_digital : sorvane::DesignTarget::analog;
    request.order = in.integer(-1, 22);
    constexpr int rates[] = {0, 8000, 44100, 48000, 192000};
    request.sample_rate_hz = in.flag() ? in.pick(rates) : in.integer(-10, 400000);
    const int pass_edges = in.integer(0, 3);
    for (int i = 0; i < pass_edges; ++i)
        request.limits.pass_hz.push_back(edge(in));
    const int stop_edges = in.integer(0, 3);
    for (int i = 0; i < stop_edges; ++i)
        request.limits.stop_hz.push_back(edge(in));
    request.limits.ripple_db = in.fraction_between(-1.0, 20.0);
    request.limits.attenuation_db = in.fraction_between(-1.0, 200.0);
    design_and_check(request);
}

// The words of the command line after "design", separated by NUL bytes.
void from_command_line(FuzzInput& in)
{
    const std::span<const std::uint8_t> rest = in.rest();
    const std::string text(rest.begin(), rest.end());
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= text.size() && words.size() < 24;) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    CLI::App app;
    CLI::App* command = sorvane::cli::add_design_command(app);
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    reversed.push_back("design");
    try {
        app.parse(reversed);
        const sorvane::cli::DesignOptions options = sorvane::cli::check_design_options(*command);
        design_and_check(options.request);
    } catch (const CLI::ParseError&) {
    } catch (const sorvane::cli::UsageError& e) {
        if (e.message.empty())
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput in(data, size);
    if (in.flag())
        from_command_line(in);
    else
        from_numbers(in);
    return 0;
}
