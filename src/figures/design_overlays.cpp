/*
 * Adds comparison curves or a shaded design template to a figure that already has its plot areas.
 * The drawing functions take those areas in order: the first for magnitude or spectrum, and a
 * second, if there is one, for phase. The curve functions find or make the legend, add the curves
 * while gathering their lowest and highest values, then widen the vertical range and refresh. The
 * legend has to come before the curves, because a new one names the first curve of the area. A
 * small cache keeps computed spectra by their signal between redraws.
 */
#include "figures/design_overlays.h"

#include "dsp/curve_reduction.h"

#include "dsp/spectrum.h"
#include "dsp/bode_data.h"
#include "figures/curve.h"
#include "figures/figure.h"
#include "figures/text_box.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace sorvane {
namespace {

constexpr double overlay_width_px = 1.5 * Figure::screen_dpi / 72.0;   // 1.5 pt

// Searches the layout recursively, since a legend sits in the inset layout of a plot area and not
// in the main grid. Empty cells come back as null elements, which qobject_cast passes on as null.
QCPLegend* find_legend(Figure& figure)
{
    for (QCPLayoutElement* element : figure.plotLayout()->elements(true))
        if (auto* legend = qobject_cast<QCPLegend*>(element))
            return legend;
    return nullptr;
}

// The figure's legend, or a new one at the upper right of `area` that names
// the area's first curve (the figure's own, drawn by its builder).
QCPLegend* legend_for(Figure& figure, QCPAxisRect* area)
{
    if (QCPLegend* legend = find_legend(figure))
        return legend;
    auto* legend = new QCPLegend;
    area->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
    // The layer is looked up by name in the parent plot, which the legend has only once it is in
    // the layout, so this must follow addElement. The addToLegend call below needs the same
    // parent.
    legend->setLayer(QStringLiteral("legend"));
    QFont font = figure.font();
    font.setPixelSize(figure_font_px(10));
    legend->setFont(font);
    legend->setBorderPen(QPen(QColor(0xcc, 0xcc, 0xcc)));
    legend->setBrush(QColor(255, 255, 255, 204));
    legend->setIconSize(28, 12);
    if (!area->plottables().isEmpty())
        area->plottables().first()->addToLegend(legend);
    return legend;
}

Curve* add_overlay_curve(QCPAxisRect* area, const QColor& colour, const QString& name)
{
    auto* curve = new Curve(area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft));
    curve->set_line(colour, overlay_width_px, 0.9);
    curve->setName(name);
    return curve;
}

// Widens the area's vertical range to `values` (finite, above the -200 dB
// floor of a zero), with a 5 % margin, and makes that the default view.
void widen_to(Figure& figure, QCPAxisRect* area, double lo, double hi)
{
    // With no usable value the bounds are still +inf and -inf, so this test fails. The shown range
    // then stays, but the limits still take in the new curves.
    if (!(lo <= hi)) {
        figure.update_home_view(area);
        return;
    }
    // The limits first take in the new curves, so that the wider range is
    // not held back to the old ones.
    figure.update_home_view(area);
    QCPAxis* y = area->axis(QCPAxis::atLeft);
    const QCPRange shown = y->range();
    const double new_lo = std::min(shown.lower, lo);
    const double new_hi = std::max(shown.upper, hi);
    const double margin = 0.05 * std::max(new_hi - new_lo, 0.1);
    y->setRange(new_lo < shown.lower ? new_lo - margin : shown.lower,
                new_hi > shown.upper ? new_hi + margin : shown.upper);
    // home_for reads the range the axis has at this moment, so this second call is what makes the
    // new range the default view.
    figure.update_home_view(area);
}

// Grows lo and hi in place, so that one pair, started at +inf and -inf, can gather several
// overlays. Levels of -200, -60 and 3 dB give -60 and 3; a list without a usable value leaves both
// as they were.
void extend_bounds(const std::vector<double>& values, double& lo, double& hi)
{
    for (const double v : values)
        if (std::isfinite(v) && v > -199.0) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
}

}  // namespace

QColor kept_design_colour(std::size_t index)
{
    static const std::array<QColor, 8> colours{
        QColor(0xff, 0x7f, 0x0e),   // orange
        QColor(0x94, 0x67, 0xbd),   // purple
        QColor(0x8c, 0x56, 0x4b),   // brown
        QColor(0xe3, 0x77, 0xc2),   // pink
        QColor(0x17, 0xbe, 0xcf),   // cyan
        QColor(0xbc, 0xbd, 0x22),   // olive
        QColor(0x7f, 0x7f, 0x7f),   // grey
        QColor(0x22, 0x22, 0x22),   // black
    };
    // Index 9 gives 9 % 8 = 1, purple again.
    return colours[index % colours.size()];
}

void draw_bode_overlays(Figure& figure, const std::vector<BodeOverlay>& overlays, int sample_rate)
{
    const QList<QCPAxisRect*> areas = figure.axisRects();
    if (overlays.empty() || areas.isEmpty())
        return;
    QCPAxisRect* upper = areas.first();
    QCPAxisRect* lower = areas.size() > 1 ? areas.at(1) : nullptr;
    QCPLegend* legend = legend_for(figure, upper);

    constexpr double inf = std::numeric_limits<double>::infinity();
    double mag_lo = inf, mag_hi = -inf, phase_lo = inf, phase_hi = -inf;
    for (const BodeOverlay& overlay : overlays) {
        // Computed before either curve is made, so a filter that throws leaves no half of its own
        // pair in the figure.
        const BodeData data = bode_data(overlay.filter, sample_rate);
        Curve* magnitude = add_overlay_curve(upper, overlay.colour, overlay.name);
        magnitude->set_points(data.f_hz, data.magnitude_db);
        magnitude->addToLegend(legend);
        extend_bounds(data.magnitude_db, mag_lo, mag_hi);
        if (lower) {
            // The phase curve shares colour and name with its magnitude curve, whose legend entry
            // stands for both.
            Curve* phase = add_overlay_curve(lower, overlay.colour, overlay.name);
            phase->set_points(data.f_hz, data.phase_deg);
            extend_bounds(data.phase_deg, phase_lo, phase_hi);
        }
    }
    widen_to(figure, upper, mag_lo, mag_hi);
    if (lower)
        widen_to(figure, lower, phase_lo, phase_hi);
    figure.refresh();
}

QString template_margin_text(const TemplateOverlay& overlay)
{
    const auto line = [](const char* curve, const TemplateMargin& margin) {
        // The three-argument arg() fills all places in one pass, so a percent sign inside the
        // margin's text is not taken for another place.
        return QStringLiteral("%1: %2 %3").arg(QString::fromUtf8(curve),
                                              QString::fromStdString(describe_margin(margin)),
                                              margin.meets() ? QStringLiteral("✓") : QStringLiteral("✗"));
    };
    QString text = QStringLiteral("Template, worst margin\n") + line("H(s)", overlay.analog);
    if (overlay.applied)
        text += QStringLiteral("\n") + line("Applied filter", *overlay.applied);
    return text;
}

void draw_design_template(Figure& figure, const TemplateOverlay& overlay)
{
    const QList<QCPAxisRect*> areas = figure.axisRects();
    if (areas.isEmpty())
        return;
    QCPAxisRect* upper = areas.first();
    QCPAxis* x = upper->axis(QCPAxis::atBottom);
    QCPAxis* y = upper->axis(QCPAxis::atLeft);
    // Far beyond any range the axes show, so that zooming out never finds
    // an edge of a region that has none.
    constexpr double far_db = 1e4;
    const double f_lo = x->range().lower / 1e6;
    const double f_hi = x->range().upper * 1e6;
    for (const TemplateRegion& region : template_regions(overlay.limits)) {
        auto* rect = new QCPItemRect(&figure);
        rect->setClipAxisRect(upper);
        rect->setLayer(QStringLiteral("grid"));
        // Both corners are tied to the axes' coordinates, so the shading follows every pan and
        // zoom.
        for (QCPItemPosition* position : {rect->topLeft, rect->bottomRight}) {
            position->setType(QCPItemPosition::ptPlotCoords);
            position->setAxes(x, y);
        }
        const double left = region.f_lo_hz > 0.0 ? region.f_lo_hz : f_lo;
        const double right = std::isfinite(region.f_hi_hz) ? region.f_hi_hz : f_hi;
        // A pass region at -1 dB is shaded from -1 down to -10000 dB, a stop region at -40 dB from
        // 10000 down to -40 dB.
        const double top = region.pass ? region.level_db : far_db;
        const double bottom = region.pass ? -far_db : region.level_db;
        rect->topLeft->setCoords(left, top);
        rect->bottomRight->setCoords(right, bottom);
        const QColor edge = region.pass ? QColor(0xe0, 0x8a, 0x00) : QColor(0xc0, 0x30, 0x30);
        QColor face = edge;
        face.setAlpha(45);
        rect->setPen(QPen(edge, 1.0));
        rect->setBrush(face);
    }
    // An absent applied filter does not count against the colour; a present one must meet the
    // template as well as H(s).
    const bool all_met = overlay.analog.meets() && (!overlay.applied || overlay.applied->meets());
    new TextBox(&figure, upper, template_margin_text(overlay), 0.02, 0.04, Qt::AlignBottom,
                {9, all_met ? QColor("honeydew") : QColor("mistyrose"), 0.85});
    figure.refresh();
}

void draw_spectrum_overlays(Figure& figure, const std::vector<SpectrumOverlay>& overlays,
                            std::size_t signal_length, int sample_rate)
{
    const QList<QCPAxisRect*> areas = figure.axisRects();
    if (overlays.empty() || areas.isEmpty() || signal_length == 0)
        return;
    QCPAxisRect* area = areas.first();
    QCPLegend* legend = legend_for(figure, area);
    // 48000 Hz over 96000 samples puts the bins 0.5 Hz apart. The early return on a zero length
    // keeps this division defined.
    const double bin_hz = static_cast<double>(sample_rate) / static_cast<double>(signal_length);

    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo = inf, hi = -inf;
    for (const SpectrumOverlay& overlay : overlays) {
        if (!overlay.spectrum_db)
            continue;
        Curve* curve = add_overlay_curve(area, overlay.colour, overlay.name);
        // Replaces the opacity of 0.9 that add_overlay_curve has just set with 0.6.
        curve->set_line(overlay.colour, overlay_width_px, 0.6);
        curve->set_even_data(overlay.spectrum_db, 0.0, bin_hz);
        curve->set_value_offset(overlay.value_offset_db);
        curve->addToLegend(legend);
        // The levels come from the stored spectrum, which the curve's offset does not change, so
        // the offset is added again here to match what is drawn.
        if (const ValueRange levels = kept_level_range(overlay.spectrum_db); levels.found) {
            lo = std::min(lo, levels.lo + overlay.value_offset_db);
            hi = std::max(hi, levels.hi + overlay.value_offset_db);
        }
    }
    widen_to(figure, area, lo, hi);
    figure.refresh();
}

// Looks the signal up among the entries and transforms it only when it is not there. An entry
// stays until keep_only drops it, so a caller that never calls that lets the list grow with each
// new signal.
SampleBuffer OverlaySpectra::spectrum_of(const SampleBuffer& signal)
{
    if (!signal)
        return {};
    for (const Entry& entry : entries_)
        if (entry.signal == signal)
            return entry.spectrum;
    SampleBuffer spectrum = make_buffer(spectrum_db(*signal));
    entries_.push_back({signal, spectrum});
    return spectrum;
}

// An empty list forgets everything. A signal dropped here is transformed again if it is asked for
// later.
void OverlaySpectra::keep_only(const std::vector<SampleBuffer>& alive)
{
    std::erase_if(entries_, [&](const Entry& entry) {
        return std::find(alive.begin(), alive.end(), entry.signal) == alive.end();
    });
}

}  // namespace sorvane
