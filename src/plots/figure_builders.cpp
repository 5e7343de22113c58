/*
 * Draws three pictures onto a Figure: the spectra of two signals, the magnitude and phase of a
 * filter, and two waveforms. Each builder clears the figure, puts its plot areas in row 1 and
 * below with the title in row 0, and attaches curves and text boxes. The horizontal range is set
 * directly and the vertical one is then fitted to the curve data. The home view is registered
 * after both, because it captures the ranges as they stand, and refresh comes last. Helpers shared
 * by the builders give fonts, grid, frame and legend one style.
 */
#include "plots/figure_builders.h"

#include "plots/bode_data.h"
#include "plots/curve.h"
#include "analysis/signal_difference.h"
#include "plots/figure.h"
#include "plots/figure_text.h"
#include "analysis/spectrum.h"
#include "plots/text_box.h"

#include <algorithm>
#include <cmath>

namespace sorvane {
namespace {

// Widths are given in points, as for a figure at 100 dpi.
double points_to_px(double points)
{
    // A point is 1/72 inch, so at 100 dpi a 1.5 pt line is about 2.08 pixels wide.
    return points * Figure::screen_dpi / 72.0;
}

QFont font_pt(const Figure& figure, double points)
{
    QFont font = figure.font();
    // A size in pixels does not depend on the dpi of the screen or image drawn on, so text and
    // lines keep their proportions when an export scales the painter.
    font.setPixelSize(figure_font_px(points));
    return font;
}

void style_axis(QCPAxis* axis, const Figure& figure, bool minor_grid)
{
    axis->setTickLabelFont(font_pt(figure, 10));
    axis->setLabelFont(font_pt(figure, 10));
    // The first length is inside the plot area and the second outside, so ticks point outwards
    // only.
    axis->setTickLength(0, 5);
    axis->setSubTickLength(0, minor_grid ? 3 : 0);
    axis->setSubTicks(minor_grid);
    QColor grid(0xb0, 0xb0, 0xb0);
    grid.setAlphaF(0.3f);
    axis->grid()->setPen(QPen(grid, points_to_px(0.8)));
    // Without a pen of its own the line at zero is drawn like the other grid lines.
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->grid()->setSubGridPen(QPen(grid, points_to_px(0.8)));
    axis->grid()->setSubGridVisible(minor_grid);
    axis->grid()->setVisible(true);
}

// A plot area with a full frame (top and right axes as plain lines).
QCPAxisRect* add_plot_area(Figure& figure, int row, bool log_x, bool minor_grid)
{
    auto* area = new QCPAxisRect(&figure, true);
    // The grid grows to hold the row asked for, so row 1 can be filled before the title goes into
    // row 0.
    figure.plotLayout()->addElement(row, 0, area);
    for (QCPAxis* axis : {area->axis(QCPAxis::atTop), area->axis(QCPAxis::atRight)}) {
        axis->setVisible(true);
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
    QCPAxis* x = area->axis(QCPAxis::atBottom);
    QCPAxis* y = area->axis(QCPAxis::atLeft);
    if (log_x) {
        x->setScaleType(QCPAxis::stLogarithmic);
        auto ticker = QSharedPointer<QCPAxisTickerLog>::create();
        // Eight minor ticks between two powers of ten fall on 2, 3 and so on up to 9 times the
        // lower one.
        ticker->setSubTickCount(8);
        x->setTicker(ticker);
        x->setNumberFormat(QStringLiteral("eb"));
        // With no decimals the "eb" format shows 10 to the power 4 as such, without a leading "1
        // ·".
        x->setNumberPrecision(0);
        area->axis(QCPAxis::atTop)->setScaleType(QCPAxis::stLogarithmic);
    }
    // Minor grid lines follow the minor ticks, which only a log axis has.
    style_axis(x, figure, minor_grid && log_x);
    style_axis(y, figure, false);
    // The frame follows the data axes.
    QObject::connect(x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                     area->axis(QCPAxis::atTop), qOverload<const QCPRange&>(&QCPAxis::setRange));
    QObject::connect(y, qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                     area->axis(QCPAxis::atRight), qOverload<const QCPRange&>(&QCPAxis::setRange));
    // Mouse drags and zooms act on the data axes alone; the frame axes follow through the
    // connections above.
    area->setRangeDragAxes(x, y);
    area->setRangeZoomAxes(x, y);
    return area;
}

void add_title(Figure& figure, int row, const QString& text)
{
    auto* title = new QCPTextElement(&figure, text, font_pt(figure, 12));
    figure.plotLayout()->addElement(row, 0, title);
}

Curve* add_curve(QCPAxisRect* area, const QColor& colour, double width_pt, double opacity,
                 const QString& label)
{
    // The plot that the axes belong to owns the curve and deletes it in clear_figure, so callers
    // must not delete the returned pointer.
    auto* curve = new Curve(area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft));
    curve->set_line(colour, points_to_px(width_pt), opacity);
    curve->setName(label);
    return curve;
}

// The vertical range follows all data of the area's curves, including points
// beyond the horizontal range, with a margin of 5 % of the span each side.
void fit_value_axis(QCPAxisRect* area)
{
    QCPRange total;
    bool any = false;
    for (QCPAbstractPlottable* plottable : area->plottables()) {
        bool found = false;
        const QCPRange r = plottable->getValueRange(found);
        if (!found)
            continue;
        // The first range is taken whole: merging it with the default 0 to 0 would pull zero into
        // the result.
        total = any ? QCPRange(std::min(total.lower, r.lower), std::max(total.upper, r.upper)) : r;
        any = true;
    }
    if (!any) {
        area->axis(QCPAxis::atLeft)->setRange(-0.055, 0.055);
        return;
    }
    // Data from -1 to 1 has a span of 2 and gives the range -1.1 to 1.1. Flat data would give a
    // range of no height, so a span is made up: a constant 5 gets 0.5 and the range 4.975 to
    // 5.025, a constant 0 gets 0.1 and the range -0.005 to 0.005.
    double span = total.upper - total.lower;
    if (span <= 0)
        span = std::max(std::abs(total.lower) * 0.1, 0.1);
    area->axis(QCPAxis::atLeft)->setRange(total.lower - 0.05 * span, total.upper + 0.05 * span);
}

void add_legend(Figure& figure, QCPAxisRect* area, const std::vector<Curve*>& curves)
{
    auto* legend = new QCPLegend;
    // The inset layout lays the legend over the curves and takes ownership of it. This must come
    // before setLayer and addToLegend, because a new legend belongs to no plot until it is added
    // and layers are looked up by name in the plot.
    area->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
    legend->setLayer(QStringLiteral("legend"));
    legend->setFont(font_pt(figure, 10));
    legend->setBorderPen(QPen(QColor(0xcc, 0xcc, 0xcc)));
    legend->setBrush(QColor(255, 255, 255, 204));
    legend->setIconSize(28, 12);
    for (Curve* curve : curves)
        curve->addToLegend(legend);
}

}  // namespace

void draw_spectrum(Figure& figure, const AudioPlotInput& input, SpectrumCalculator& spectra)
{
    figure.clear_figure();
    const std::size_t n = input.working ? input.working->size() : 0;
    // Spacing of the spectrum points: 96000 samples at 48000 Hz give 0.5 Hz. With no samples the
    // 1.0 avoids a division by zero.
    const double bin_hz = n > 0 ? static_cast<double>(input.sample_rate) / static_cast<double>(n)
                                : 1.0;
    const auto [working_db, filtered_db] = spectra.magnitudes_db(input.working, input.filtered);

    QCPAxisRect* area = add_plot_area(figure, 1, false, false);
    std::vector<Curve*> curves;
    curves.push_back(add_curve(area, Qt::blue, 1.5, 0.7, QStringLiteral("Original Audio")));
    curves.back()->set_even_data(working_db, 0.0, bin_hz);

    // Common to both notes below; each replaces the unset face colour before use.
    const TextBox::Style top_style{10, QColor(), 0.8};
    // Both notes would sit in the same corner, so at most one is made. When there is a filtered
    // signal, the noise details go into its change note instead.
    if (input.filtered) {
        curves.push_back(add_curve(area, Qt::red, 1.5, 0.8, QStringLiteral("Filtered Audio")));
        curves.back()->set_even_data(filtered_db, 0.0, bin_hz);
        const double change = avg_difference(*working_db, *filtered_db);
        TextBox::Style style = top_style;
        style.face = QColor("wheat");
        new TextBox(&figure, area,
                    QString::fromStdString(
                        spectrum_change_note(change, input.has_noise, input.noise_info)),
                    0.02, 0.98, Qt::AlignTop, style);
    } else if (input.has_noise) {
        TextBox::Style style = top_style;
        style.face = QColor("lightyellow");
        new TextBox(&figure, area, QString::fromStdString(spectrum_noise_note(input.noise_info)),
                    0.02, 0.98, Qt::AlignTop, style);
    }

    area->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("Frequency (Hz)"));
    area->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Magnitude (dB)"));
    add_title(figure, 0, QStringLiteral("Frequency Spectrum: How Filter Affects Different Frequencies"));
    add_legend(figure, area, curves);
    // Ends at half the sample rate but no higher than 20000 Hz: 8000 Hz audio is shown up to 4000,
    // 44100 Hz audio up to 20000 rather than 22050.
    area->axis(QCPAxis::atBottom)->setRange(0.0, std::min(input.sample_rate / 2.0, 20000.0));
    fit_value_axis(area);

    if (input.filtered) {
        new TextBox(&figure, area, QString::fromStdString(spectrum_explanation()), 0.02, 0.02,
                    Qt::AlignBottom, {9, QColor("lightgreen"), 0.7});
    }
    figure.add_home_view(area, QStringLiteral("f"), QStringLiteral("Hz"), QStringLiteral("level"),
                         QStringLiteral("dB"));
    figure.refresh();
}

void draw_bode(Figure& figure, const AnalogFilter& filter, int sample_rate)
{
    figure.clear_figure();
    BodeData data = bode_data(filter, sample_rate);
    // A logarithmic axis cannot start at 0, so the range begins at a positive frequency.
    const QCPRange f_range(bode_f_lo_hz, sample_rate / 2.0);

    QCPAxisRect* upper = add_plot_area(figure, 1, true, true);
    Curve* magnitude = add_curve(upper, Qt::blue, 2, 1.0, {});
    // f_hz is passed without a move because the phase curve needs it again; only that last use may
    // move it.
    magnitude->set_points(data.f_hz, std::move(data.magnitude_db));
    upper->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Magnitude (dB)"));
    add_title(figure, 0, QStringLiteral("Bode Plot of Transfer Function"));
    upper->axis(QCPAxis::atBottom)->setRange(f_range);
    fit_value_axis(upper);

    QCPAxisRect* lower = add_plot_area(figure, 2, true, true);
    Curve* phase = add_curve(lower, Qt::red, 2, 1.0, {});
    phase->set_points(std::move(data.f_hz), std::move(data.phase_deg));
    lower->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("Frequency (Hz)"));
    lower->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Phase (degrees)"));
    lower->axis(QCPAxis::atBottom)->setRange(f_range);
    fit_value_axis(lower);

    // Line the two plot areas up on the left edge.
    auto* margins = new QCPMarginGroup(&figure);
    // The group gives both areas the wider of their two margins on each side, so a frequency lies
    // at the same horizontal position in both even when their tick labels differ in width.
    upper->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    lower->setMarginGroup(QCP::msLeft | QCP::msRight, margins);

    // The two frequency axes are not linked: zooming one area leaves the other alone, while a
    // double click resets both, since each has its own home view.
    figure.add_home_view(upper, QStringLiteral("f"), QStringLiteral("Hz"),
                         QStringLiteral("magnitude"), QStringLiteral("dB"));
    figure.add_home_view(lower, QStringLiteral("f"), QStringLiteral("Hz"), QStringLiteral("phase"),
                         QStringLiteral("°"));
    figure.refresh();
}

void draw_waveform(Figure& figure, const AudioPlotInput& input)
{
    figure.clear_figure();
    if (!input.working) {
        // The figure has already been cleared, so it is redrawn to take the previous picture off
        // the screen.
        figure.refresh();
        return;
    }
    const std::size_t total = input.working->size();
    // 96000 samples at 48000 Hz last 2 s. The last sample lies at duration_s - dt, so the time
    // axis ends one step beyond it.
    const double duration_s = static_cast<double>(total) / static_cast<double>(input.sample_rate);
    const double dt = 1.0 / static_cast<double>(input.sample_rate);

    QCPAxisRect* area = add_plot_area(figure, 1, false, false);
    std::vector<Curve*> curves;
    curves.push_back(add_curve(area, Qt::blue, 0.8, 0.7, QStringLiteral("Original Audio")));
    curves.back()->set_even_data(input.working, 0.0, dt);
    if (input.filtered) {
        curves.push_back(add_curve(area, Qt::red, 1.0, 0.8, QStringLiteral("Filtered Audio")));
        curves.back()->set_even_data(input.filtered, 0.0, dt);
        // The difference is taken over the full signals rather than the drawn points, so a single
        // deviating sample counts.
        new TextBox(&figure, area,
                    QString::fromStdString(
                        max_difference_note(max_abs_difference(*input.working, *input.filtered))),
                    0.02, 0.98, Qt::AlignTop, {10, QColor("wheat"), 0.8});
    }
    area->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("Time (seconds)"));
    area->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Amplitude"));
    add_title(figure, 0,
              QString::fromStdString(waveform_title(duration_s, input.has_noise, input.noise_info)));
    add_legend(figure, area, curves);
    area->axis(QCPAxis::atBottom)->setRange(0.0, duration_s);
    fit_value_axis(area);
    new TextBox(&figure, area,
                QString::fromStdString(waveform_info(duration_s, input.sample_rate, total,
                                                     input.has_noise, input.noise_info)),
                0.02, 0.02, Qt::AlignBottom, {9, QColor("lightblue"), 0.7});
    figure.add_home_view(area, QStringLiteral("t"), QStringLiteral("s"), QStringLiteral("amplitude"),
                         QStringLiteral(""));
    figure.refresh();
}

}  // namespace sorvane
