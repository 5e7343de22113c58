/*
 * Measures how far a filter's magnitude curve stays from the forbidden regions of a pass/stop
 * template. analog_margin and digital_margin differ only in the top frequency and in the response
 * they evaluate; both take their frequencies from margin_grid and leave the comparison to
 * margin_on. That function gets its regions from template_regions and keeps the single worst
 * point, which describe_margin puts into words.
 */
#include "dsp/design_template.h"

#include "base/text_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane {
namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::size_t margin_points = 4096;

// Needs at least one edge, and edges and top above zero, because the spacing is computed on
// logarithms. The result is in ascending order.
std::vector<double> margin_grid(const DesignTemplate& limits, double f_top_hz)
{
    std::vector<double> edges = limits.pass_hz;
    edges.insert(edges.end(), limits.stop_hz.begin(), limits.stop_hz.end());
    const double lowest = *std::min_element(edges.begin(), edges.end());
    const double f_lo = lowest / 1000.0;
    std::vector<double> f;
    f.reserve(margin_points + edges.size());
    const double a = std::log10(f_lo);
    const double b = std::log10(f_top_hz);
    for (std::size_t i = 0; i < margin_points; ++i)
        f.push_back(std::pow(10.0, a + (b - a) * static_cast<double>(i) / (margin_points - 1)));
    // Going through log10 and pow can miss the top by a rounding error; setting it exactly keeps
    // the last point from passing half the sample rate.
    f.back() = f_top_hz;
    const auto grid_end = static_cast<std::ptrdiff_t>(f.size());
    // The edges are where a region begins or ends, and a logarithmic grid would rarely hit them
    // exactly. Those above the top are left out so that the response is not asked for beyond it.
    for (const double e : edges)
        if (e <= f_top_hz)
            f.push_back(e);
    // A grid that rises is in order already: only the few edges are sorted
    // into it. (It falls when the top lies below a thousandth of the lowest
    // edge.)
    if (b >= a) {
        std::sort(f.begin() + grid_end, f.end());
        std::inplace_merge(f.begin(), f.begin() + grid_end, f.end());
    } else {
        std::sort(f.begin(), f.end());
    }
    return f;
}

// h[i] must be the response at f_hz[i]. Frequencies in the transition between regions match none
// and do not count.
TemplateMargin margin_on(const DesignTemplate& limits, std::span<const double> f_hz, std::span<const Complex> h)
{
    TemplateMargin worst{infinity, 0.0, true};
    const std::vector<TemplateRegion> regions = template_regions(limits);
    for (std::size_t i = 0; i < f_hz.size(); ++i) {
        const bool finite = std::isfinite(h[i].real()) && std::isfinite(h[i].imag());
        const double db = finite ? guarded_db(std::abs(h[i])) : -infinity;
        for (const TemplateRegion& region : regions) {
            if (f_hz[i] < region.f_lo_hz || f_hz[i] > region.f_hi_hz)
                continue;
            // Positive means outside the forbidden side. With 1 dB ripple, -0.4 dB in the pass
            // band gives -0.4 - (-1) = 0.6; with 40 dB attenuation, -39.5 dB in the stop band
            // gives -40 - (-39.5) = -0.5.
            double margin = region.pass ? db - region.level_db : region.level_db - db;
            // Without this, the -infinity put in db for a non-finite response would count as a
            // perfect +infinity margin in a stop region.
            if (!finite)
                margin = -infinity;
            // The strict comparison keeps the lowest frequency among equal margins, as the grid
            // ascends.
            if (margin < worst.worst_margin_db)
                worst = {margin, f_hz[i], region.pass};
        }
    }
    return worst;
}

}  // namespace

// Indexes the edges without checking their number, so the caller must supply as many as the band
// needs. A band-pass with pass edges 300, 3400 and stop edges 200, 4000 gives stop 0-200, pass
// 300-3400 and stop from 4000 up.
std::vector<TemplateRegion> template_regions(const DesignTemplate& limits)
{
    const double pass_level = -limits.ripple_db;
    const double stop_level = -limits.attenuation_db;
    switch (limits.band) {
    case FilterBand::lowpass:
        return {{0.0, limits.pass_hz[0], pass_level, true}, {limits.stop_hz[0], infinity, stop_level, false}};
    case FilterBand::highpass:
        return {{0.0, limits.stop_hz[0], stop_level, false}, {limits.pass_hz[0], infinity, pass_level, true}};
    case FilterBand::bandpass:
        return {{0.0, limits.stop_hz[0], stop_level, false},
                {limits.pass_hz[0], limits.pass_hz[1], pass_level, true},
                {limits.stop_hz[1], infinity, stop_level, false}};
    case FilterBand::bandstop:
        return {{0.0, limits.pass_hz[0], pass_level, true},
                {limits.stop_hz[0], limits.stop_hz[1], stop_level, false},
                {limits.pass_hz[1], infinity, pass_level, true}};
    }
    return {};
}

TemplateMargin analog_margin(const DesignTemplate& limits, const AnalogFilter& filter)
{
    // The highest edge is a stop edge for a low-pass but a pass edge for a high-pass, so both
    // lists are searched. Edges 1000 and 2000 give a grid from 1 Hz to 2 MHz.
    const double highest = std::max(*std::max_element(limits.pass_hz.begin(), limits.pass_hz.end()),
                                    *std::max_element(limits.stop_hz.begin(), limits.stop_hz.end()));
    const std::vector<double> f = margin_grid(limits, highest * 1000.0);
    return margin_on(limits, f, frequency_response_hz(filter, f));
}

TemplateMargin digital_margin(const DesignTemplate& limits, const AnalogFilter& filter,
                              const DigitalDesign& design)
{
    const std::vector<double> f = margin_grid(limits, design.sample_rate_hz / 2.0);
    return margin_on(limits, f, digital_frequency_response(filter, design, f));
}

std::string describe_margin(const TemplateMargin& margin)
{
    // margin_on gives -infinity for a non-finite response, which has no decibel figure to print.
    if (!std::isfinite(margin.worst_margin_db))
        return "H has a pole on the frequency axis at " + fixed(margin.at_hz, 1) + " Hz";
    // A margin that rounds to zero prints as 0.00, whatever its sign.
    const double shown = std::abs(margin.worst_margin_db) < 0.005 ? 0.0 : margin.worst_margin_db;
    // Only the printed figure is rounded: -0.003 shows as 0.00 dB, while meets() still judges the
    // unrounded value.
    return fixed(shown, 2) + " dB at " + fixed(margin.at_hz, 1) + " Hz ("
           + (margin.in_pass_band ? "pass band" : "stop band") + ")";
}

}  // namespace sorvane
