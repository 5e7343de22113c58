// A transfer function the user could have committed (finite coefficients
// from the parser, a denominator that is not all zeros) with any sample
// rate: applying it to a short recording either succeeds with a finite
// result peaking at 0.95 or throws sorvane::Error, and the analysis report
// is always the whole report, every heading in its order, never throwing.
//
// The report runs on coarse grids (ReportGrids): the same code on fewer
// time samples, fewer steps of the searches for an instant between two
// samples, and 10 frequency nodes a decade instead of 100, so that the fuzzer tries thousands of
// transfer functions a second instead of a hundred. What depends on the
// grid is only how fine the figures are, not which paths the code takes.
#include "dsp/report.h"
#include "base/error.h"
#include "dsp/filter_application.h"
#include "fuzz_input.h"
#include "report_case.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr sorvane::ReportGrids fuzzing_grids{
    .time = {.min_samples = 16, .max_samples = 96, .max_refinements = 8},
    .frequency = {.nodes_per_decade = 10},
};

// The headings of the report, in order.
constexpr std::string_view headings[] = {
    "🎯 COMPREHENSIVE MATHEMATICAL ANALYSIS & FILTER CHARACTERIZATION\n",
    "📋 TRANSFER FUNCTION REPRESENTATION:\n",
    "🎯 1. FREQUENCY RESPONSE CHARACTERISTICS:\n",
    "⏱️  2. TIME DOMAIN ANALYSIS:\n",
    "📊 3. PERFORMANCE METRICS:\n",
    "🔍 STABILITY ANALYSIS:\n",
    "🎓 4. EDUCATIONAL ENHANCEMENTS:\n",
    "💻 IMPLEMENTATION CODE:\n",
};

bool has_every_heading_in_order(const std::string& report)
{
    std::size_t from = 0;
    for (std::string_view heading : headings) {
        from = report.find(heading, from);
        if (from == std::string::npos)
            return false;
        from += heading.size();
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sorvane::fuzzing::FuzzInput in(data, size);
    const sorvane::fuzzing::ReportCase c = sorvane::fuzzing::read_report_case(in);

    sorvane::ReportInput input;
    input.sample_rate = c.sample_rate;
    input.filter = c.filter;
    input.original_audio = sorvane::make_buffer(c.signal);
    input.has_noise = c.has_noise;
    input.grids = fuzzing_grids;
    try {
        input.filtered_audio = sorvane::apply_filter(input.filter, c.signal, input.sample_rate, c.design_freq_hz);
        if (!input.filtered_audio || input.filtered_audio->size() != c.signal.size())
            std::abort();
        for (float v : *input.filtered_audio) {
            if (!std::isfinite(v) || std::fabs(v) > 0.9500001f)
                std::abort();
        }
    } catch (const sorvane::Error& e) {
        if (std::string(e.what()).empty())
            std::abort();
    }

    const std::string report = sorvane::build_report(input);
    if (report.empty() || report.back() != '\n' || !has_every_heading_in_order(report))
        std::abort();
    return 0;
}
