/*
 * Fills a Figure with one of four plots (spectrum, Bode, waveform, step and impulse response) or
 * with a placeholder text. Each public builder clears the figure first, then puts plot areas,
 * curves, markers and notes into the rows of the plot layout by way of the small helpers above
 * them. Order matters: curves get their data before a value axis is fitted to them, and the ranges
 * must be final before add_home_view takes them as the default view. Rows inserted later push the
 * earlier ones down, so row numbers hold only at the moment of the call. The readout channels and
 * CSV functions handed over at the end outlive the builder, so the CSV functions capture shared
 * data or buffers by value.
 */
#include "figures/figure_builders.h"

#include "dsp/signal_difference.h"
#include "base/text_format.h"
#include "dsp/spectrum.h"
#include "dsp/bode_data.h"
#include "figures/cached_grid.h"
#include "figures/curve.h"
#include "figures/figure.h"
#include "dsp/figure_csv.h"
#include "dsp/figure_text.h"
#include "dsp/prewarp_check.h"
#include "dsp/step_data.h"
#include "dsp/stability.h"
#include "figures/text_box.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace sorvane {
namespace {

// Labels of a logarithmic frequency axis as plain numbers ("0.01", "4500",
// "22050"): the log ticker falls back to evenly spaced ticks once less than
// about a decade is shown (after a zoom or a pan), and a power-of-ten
// format rounds those (4500 would read 5·10³).
class FrequencyTicker : public QCPAxisTickerLog {
protected:
    // Locale, format character and precision are ignored, so number format settings on the axis
    // have no effect on these labels; short_number alone decides the text.
    QString getTickLabel(double tick, const QLocale&, QChar, int) override
    {
        return QString::fromStdString(short_number(tick));
    }
};

// Widths are given in points, as for a figure at 100 dpi.
double points_to_px(double points)
{
    // A point is 1/72 inch, so 1.5 pt becomes 1.5 * 100 / 72 = 2.08 px. The result does not depend
    // on the dpi of the screen the figure is shown on.
    return points * Figure::screen_dpi / 72.0;
}

// Keeps the family of the figure's own font and sets the size in pixels rather than points, so
// that text does not change size with the screen's dpi while line widths stay fixed.
QFont font_pt(const Figure& figure, double points)
{
    QFont font = figure.font();
    font.setPixelSize(figure_font_px(points));
    return font;
}

// Gives a data axis its fonts, outward ticks and pale grid. With minor_grid false the sub ticks
// are switched off as well as their grid lines, so the axis shows main ticks only.
void style_axis(QCPAxis* axis, const Figure& figure, bool minor_grid)
{
    axis->setTickLabelFont(font_pt(figure, 10));
    axis->setLabelFont(font_pt(figure, 10));
    // The first number is the length inside the plot area, the second the length outside: ticks
    // point outwards and never cross a curve.
    axis->setTickLength(0, 5);
    axis->setSubTickLength(0, minor_grid ? 3 : 0);
    axis->setSubTicks(minor_grid);
    QColor grid(0xb0, 0xb0, 0xb0);
    grid.setAlphaF(0.3f);
    axis->grid()->setPen(QPen(grid, points_to_px(0.8)));
    // Without a zero line pen, the tick at 0 gets an ordinary grid line; with one it would stand
    // out from the others whenever the range includes 0.
    axis->grid()->setZeroLinePen(Qt::NoPen);
    axis->grid()->setSubGridPen(QPen(grid, points_to_px(0.8)));
    axis->grid()->setSubGridVisible(minor_grid);
    axis->grid()->setVisible(true);
    install_cached_grid(axis);
}

// A plot area with a full frame (top and right axes as plain lines).
QCPAxisRect* add_plot_area(Figure& figure, int row, bool log_x, bool minor_grid)
{
    // The second argument makes the four default axes, of which the top and right ones start
    // hidden. Adding the area to the layout hands its ownership over. The cell must still be
    // empty, since addElement refuses an occupied one, but rows before it may be missing: the grid
    // grows as needed.
    auto* area = new QCPAxisRect(&figure, true);
    figure.plotLayout()->addElement(row, 0, area);
    for (QCPAxis* axis : {area->axis(QCPAxis::atTop), area->axis(QCPAxis::atRight)}) {
        axis->setVisible(true);
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
    QCPAxis* x = area->axis(QCPAxis::atBottom);
    QCPAxis* y = area->axis(QCPAxis::atLeft);
    // The scale type has to be set before the caller sets a range, and that range must then lie
    // wholly above 0, since a logarithmic axis cannot show 0.
    if (log_x) {
        x->setScaleType(QCPAxis::stLogarithmic);
        auto ticker = QSharedPointer<FrequencyTicker>::create();
        // Eight sub ticks split a decade at its whole multiples: between 10 and 100 they stand at
        // 20, 30 and so on up to 90.
        ticker->setSubTickCount(8);
        x->setTicker(ticker);
        area->axis(QCPAxis::atTop)->setScaleType(QCPAxis::stLogarithmic);
    }
    // Minor grid lines follow the minor ticks, which only a log axis has.
    style_axis(x, figure, minor_grid && log_x);
    style_axis(y, figure, false);
    // The frame follows the data axes.
    QObject::connect(x, qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                     area->axis(QCPAxis::atTop), qOverload<const QCPRange&>(&QCPAxis::setRange));
    // The connections run one way, from the data axes to the frame. Code that changes a range must
    // therefore do so on the bottom or left axis; a range set on the top or right one would not
    // reach the curves.
    QObject::connect(y, qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                     area->axis(QCPAxis::atRight), qOverload<const QCPRange&>(&QCPAxis::setRange));
    area->setRangeDragAxes(x, y);
    area->setRangeZoomAxes(x, y);
    return area;
}

// Places a title in an empty row. It inserts none, so builders that put their first area in row 1
// keep row 0 free for it and may add the title after the area.
void add_title(Figure& figure, int row, const QString& text)
{
    auto* title = new QCPTextElement(&figure, text, font_pt(figure, 12));
    figure.plotLayout()->addElement(row, 0, title);
}

// A line of small grey text under the title (row 1, moving the rows below
// down).
void add_subtitle(Figure& figure, const QString& text)
{
    // Call this only once the title's row and the area in row 1 exist: the insertion moves the
    // area to row 2 and leaves row 1 free for the text.
    figure.plotLayout()->insertRow(1);
    auto* line = new QCPTextElement(&figure, text, font_pt(figure, 9));
    line->setTextColor(QColor(0x40, 0x40, 0x40));
    line->setMargins(QMargins(0, 0, 0, 4));
    figure.plotLayout()->addElement(1, 0, line);
}

// The curve registers itself with the plot that owns the axes, which then owns it; the returned
// pointer is for setting data and style and dies with the next clear_figure. The curve is empty
// until the caller gives it data, and width_pt is in points.
Curve* add_curve(QCPAxisRect* area, const QColor& colour, double width_pt, double opacity,
                 const QString& label)
{
    auto* curve = new Curve(area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft));
    curve->set_line(colour, points_to_px(width_pt), opacity);
    curve->setName(label);
    return curve;
}

// The vertical range follows all data of the area's curves, including points
// beyond the horizontal range, with a margin of 5 % of the span each side.
void fit_value_axis(QCPAxisRect* area)
{
    // Run this after the curves have their data, as it reads what is there at the moment of the
    // call. The flag `any` lets the first range found replace the empty start value; merging with
    // that value instead would always pull 0 into the result.
    QCPRange total;
    bool any = false;
    for (QCPAbstractPlottable* plottable : area->plottables()) {
        bool found = false;
        // No key range is passed, so the whole of the data counts. `found` stays false for a curve
        // without usable values, which is then left out.
        const QCPRange r = plottable->getValueRange(found);
        if (!found)
            continue;
        total = any ? QCPRange(std::min(total.lower, r.lower), std::max(total.upper, r.upper)) : r;
        any = true;
    }
    if (!any) {
        // With no data at all the axis still needs a range of nonzero size, so it gets a small
        // symmetric one about 0.
        area->axis(QCPAxis::atLeft)->setRange(-0.055, 0.055);
        return;
    }
    // Flat data has span 0, which would give an empty range. A constant 5 gets span 0.5 and the
    // range 4.975 to 5.025; silence at 0 gets span 0.1 and the range -0.005 to 0.005.
    double span = total.upper - total.lower;
    if (span <= 0)
        span = std::max(std::abs(total.lower) * 0.1, 0.1);
    area->axis(QCPAxis::atLeft)->setRange(total.lower - 0.05 * span, total.upper + 0.05 * span);
}

// Puts a legend of its own inside the plot area, in the upper right corner, with a partly
// transparent white ground so that curves behind it still show faintly.
void add_legend(Figure& figure, QCPAxisRect* area, const std::vector<Curve*>& curves)
{
    auto* legend = new QCPLegend;
    // This has to come before setLayer and addToLegend. A new legend belongs to no plot until a
    // layout takes it in; until then a layer cannot be looked up by name, and the curves refuse a
    // legend that is not in their own plot.
    area->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
    legend->setLayer(QStringLiteral("legend"));
    legend->setFont(font_pt(figure, 10));
    legend->setBorderPen(QPen(QColor(0xcc, 0xcc, 0xcc)));
    legend->setBrush(QColor(255, 255, 255, 204));
    legend->setIconSize(28, 12);
    for (Curve* curve : curves)
        curve->addToLegend(legend);
}

// A legend in a row of its own under the title (row 1, moving the rows
// below down), centred, where it hides no curve and no marker label.
void add_legend_row(Figure& figure, const std::vector<Curve*>& curves)
{
    // The order of the layout calls matters: the inner grid joins the figure first and the legend
    // joins that grid next, which gives each its parent plot. Only then can the legend be put on a
    // layer and take entries.
    auto* legend = new QCPLegend;
    figure.plotLayout()->insertRow(1);
    auto* row = new QCPLayoutGrid;
    figure.plotLayout()->addElement(1, 0, row);
    // Row heights are shared out by stretch factor, so a tiny one leaves this row at its minimum
    // height and the plot areas get the rest. Zero is not accepted as a factor, hence 0.001.
    figure.plotLayout()->setRowStretchFactor(1, 0.001);
    // Empty elements left and right keep the default stretch and take equal shares of the spare
    // width, while the legend's column stays at its minimum; that is what centres it.
    row->addElement(0, 0, new QCPLayoutElement(&figure));
    row->addElement(0, 1, legend);
    row->addElement(0, 2, new QCPLayoutElement(&figure));
    row->setColumnStretchFactor(1, 0.001);
    legend->setLayer(QStringLiteral("legend"));
    legend->setFont(font_pt(figure, 10));
    legend->setBorderPen(Qt::NoPen);
    // With columns filled first and no wrap set, the entries stand side by side in one line
    // instead of below each other.
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setIconSize(28, 12);
    legend->setMargins(QMargins(4, 0, 4, 0));
    for (Curve* curve : curves)
        curve->addToLegend(legend);
}

// Finite values above the -200 dB guard floor: a zero of the digital
// response at fs/2 would otherwise stretch the axis down to -200 dB.
QCPRange visible_bounds(std::initializer_list<const std::vector<double>*> curves)
{
    // Starting from +infinity and -infinity, the first accepted value sets both bounds. If none is
    // accepted, because the vectors are empty or hold only NaN, infinities or floor values, lo
    // stays above hi and the range -1 to 1 is returned.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    for (const std::vector<double>* values : curves)
        for (const double v : *values)
            if (std::isfinite(v) && v > -199.0) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    if (!(lo <= hi))
        return {-1.0, 1.0};
    // The margin is 5 % of the span on each side, as in fit_value_axis. Values from -40 to 0 give
    // -42 to 2; a flat -20 has no span, so 2 is used and the range is -20.1 to -19.9.
    double span = hi - lo;
    if (span <= 0)
        span = std::max(std::abs(lo) * 0.1, 0.1);
    return {lo - 0.05 * span, hi + 0.05 * span};
}

// The std::string is read as UTF-8, so texts from the dsp functions may hold characters beyond
// ASCII.
QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// One entry of a marker key: the text in the colour of its marker.
struct KeyEntry {
    // The text carries its own sign for the marker, such as a bar or a circle. The colour is that
    // of the marker itself; add_key_row darkens it for the text.
    QString text;
    QColor colour;
};

// A row of marker keys under the legend (inserted as row `row`), laid out
// side by side and wrapped after three, so that no label overlaps another
// or is cut off at the edge of a plot area.
void add_key_row(Figure& figure, int row, const std::vector<KeyEntry>& entries)
{
    // Nothing to show means no row is inserted, so the rows below keep their numbers.
    if (entries.empty())
        return;
    figure.plotLayout()->insertRow(row);
    auto* grid = new QCPLayoutGrid;
    figure.plotLayout()->addElement(row, 0, grid);
    figure.plotLayout()->setRowStretchFactor(row, 0.001);
    // addElement without a cell fills the grid by this order and wrap: five entries give three in
    // the first line and two in the second.
    grid->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    grid->setWrap(3);
    grid->setColumnSpacing(12);
    for (const KeyEntry& entry : entries) {
        auto* text = new QCPTextElement(&figure, entry.text, font_pt(figure, 8));
        // darker(130) divides the brightness by 1.3, which keeps the hue recognisable but makes
        // small text easier to read on white. The marker labels do the same.
        text->setTextColor(entry.colour.darker(130));
        text->setMargins(QMargins(4, 1, 4, 1));
        grid->addElement(text);
    }
}

// A note in its own row (row `row`), broken into lines of at most
// `columns` characters so that it fits the figure's width.
void add_note_row(Figure& figure, int row, const std::string& note, const QColor& colour, std::size_t columns = 120)
{
    // Greedy wrapping, word by word; `line` is the length of the current output line. With columns
    // = 10, "aaaa bbbb cccc" puts two words on the first line (4 + 1 + 4 = 9) and breaks before
    // the third (9 + 1 + 4 = 14). Lengths count bytes, so characters that take several in UTF-8
    // make a line break sooner.
    std::string wrapped;
    std::size_t line = 0;
    std::size_t start = 0;
    while (start < note.size()) {
        std::size_t end = note.find(' ', start);
        if (end == std::string::npos)
            end = note.size();
        const std::string word = note.substr(start, end - start);
        // The test `line > 0` keeps a word longer than `columns` from being preceded by an empty
        // line. Such a word is not split and stands on a line that is too long.
        if (line > 0 && line + 1 + word.size() > columns) {
            wrapped += '\n';
            line = 0;
        } else if (line > 0) {
            wrapped += ' ';
            ++line;
        }
        wrapped += word;
        line += word.size();
        // After the last word `end` is the note's size, so `start` moves past it and the loop
        // stops.
        start = end + 1;
    }
    // The note is inserted even if it is empty, so callers check beforehand. Whatever stood in
    // this row and below moves down by one.
    figure.plotLayout()->insertRow(row);
    auto* text = new QCPTextElement(&figure, qs(wrapped), font_pt(figure, 8));
    text->setTextColor(colour);
    text->setMargins(QMargins(4, 2, 4, 2));
    figure.plotLayout()->addElement(row, 0, text);
    figure.plotLayout()->setRowStretchFactor(row, 0.001);
}

// Puts an item position on the area's axes, each coordinate either in plot
// units or as a fraction of the area.
void place(QCPItemPosition* p, QCPAxisRect* area, QCPItemPosition::PositionType type_x,
           QCPItemPosition::PositionType type_y)
{
    // Both the axes and the axis rect are set because the two coordinates may be of different
    // types: plot units need the axes, a fraction needs the rect. Set the coordinates after
    // calling this, since changing a type converts the existing coordinates to keep their pixel
    // position.
    p->setAxes(area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft));
    p->setAxisRect(area);
    p->setTypeX(type_x);
    p->setTypeY(type_y);
}

// A vertical marker line at key x across an area, with an optional label
// written upwards beside it near the top (or bottom) of the area.
void add_vertical_marker(Figure& figure, QCPAxisRect* area, double x, const QPen& pen,
                         const QString& label, bool label_at_top)
{
    auto* line = new QCPItemStraightLine(&figure);
    line->setClipAxisRect(area);
    // The points are tied to the data horizontally and to the area vertically, where 0 is its top
    // edge and 1 its bottom. The line therefore moves with x on a pan or zoom and spans the full
    // height for any vertical range.
    for (QCPItemPosition* p : {line->point1, line->point2}) {
        place(p, area, QCPItemPosition::ptPlotCoords, QCPItemPosition::ptAxisRectRatio);
    }
    line->point1->setCoords(x, 0.0);
    line->point2->setCoords(x, 1.0);
    line->setPen(pen);
    // An empty label draws the line alone. The Bode plot relies on this, as it names its markers
    // in a key row.
    if (label.isEmpty())
        return;
    auto* text = new QCPItemText(&figure);
    text->setClipAxisRect(area);
    place(text->position, area, QCPItemPosition::ptPlotCoords, QCPItemPosition::ptAxisRectRatio);
    // The label hangs on the same x as the line but at a fixed height, 3 % of the area from the
    // top or the bottom edge, so a vertical zoom leaves it in place.
    text->position->setCoords(x, label_at_top ? 0.03 : 0.97);
    text->setRotation(-90);
    // Rotated: the text's right end sits at the anchor, just left of the line.
    text->setPositionAlignment((label_at_top ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignBottom);
    text->setText(label);
    text->setColor(pen.color().darker(130));
    text->setFont(font_pt(figure, 8));
    text->setPadding(QMargins(2, 0, 2, 1));
}

// A horizontal marker line at value y across an area, labelled at its left
// end (or right end).
void add_horizontal_marker(Figure& figure, QCPAxisRect* area, double y, const QPen& pen,
                           const QString& label, bool label_left = true)
{
    auto* line = new QCPItemStraightLine(&figure);
    line->setClipAxisRect(area);
    // The reverse of the vertical marker: a fraction of the area across, plot units upwards, so
    // the line keeps its value y and crosses the full width for any horizontal range.
    for (QCPItemPosition* p : {line->point1, line->point2}) {
        place(p, area, QCPItemPosition::ptAxisRectRatio, QCPItemPosition::ptPlotCoords);
    }
    line->point1->setCoords(0.0, y);
    line->point2->setCoords(1.0, y);
    line->setPen(pen);
    if (label.isEmpty())
        return;
    auto* text = new QCPItemText(&figure);
    text->setClipAxisRect(area);
    place(text->position, area, QCPItemPosition::ptAxisRectRatio, QCPItemPosition::ptPlotCoords);
    text->position->setCoords(label_left ? 0.005 : 0.995, y);
    // Bottom alignment sets the text on top of the line instead of across it, and the side
    // alignment makes it grow from its edge into the area.
    text->setPositionAlignment((label_left ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignBottom);
    text->setText(label);
    text->setColor(pen.color().darker(130));
    text->setFont(font_pt(figure, 8));
}

// A text label at plot coordinates.
void add_point_label(Figure& figure, QCPAxisRect* area, double x, double y, const QString& label,
                     Qt::Alignment alignment, const QColor& colour)
{
    // An item position is in plot coordinates by default, so setting the axes is enough here. The
    // alignment names the part of the text that sits at the point: AlignLeft puts the text to the
    // right of it.
    auto* text = new QCPItemText(&figure);
    text->setClipAxisRect(area);
    text->position->setAxes(area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft));
    text->position->setCoords(x, y);
    text->setPositionAlignment(alignment);
    text->setText(label);
    text->setColor(colour);
    text->setFont(font_pt(figure, 8));
    text->setPadding(QMargins(3, 1, 3, 1));
}

QPen marker_pen(const QColor& colour, Qt::PenStyle style, double width_pt = 1.0)
{
    QPen pen(colour, points_to_px(width_pt));
    pen.setStyle(style);
    return pen;
}

// Shared by what belongs to the digital filter H(z) in the Bode and step plots: its curves, its
// corner lines, the circle at its deepest cut and their key entries. Keep them on this one
// constant, as colour is what ties a key entry to its line.
const QColor digital_colour(0x2e, 0x8b, 0x57);  // sea green

}  // namespace

// Turns audio into decibels and passes them to the overload below, which does the drawing. The
// window must be set before magnitudes_db is called, as it shapes the result.
void draw_spectrum(Figure& figure, const AudioPlotInput& input, SpectrumCalculator& spectra,
                   const SpectrumOptions& options)
{
    figure.clear_figure();
    spectra.set_window(options.window);
    const auto [working_db, filtered_db] = spectra.magnitudes_db(input.working, input.filtered);
    // The filtered magnitudes are passed on only if there is a filtered signal; null means no
    // filtered curve. The length given is that of the audio in samples, not that of the
    // magnitudes, because the bin width follows from it.
    draw_spectrum(figure,
                  {working_db, input.filtered ? filtered_db : nullptr, input.working ? input.working->size() : 0,
                   input.sample_rate, input.has_noise, input.noise_info},
                  options);
}

// Draws magnitudes that are already computed. A null filtered buffer leaves out the filtered
// curve, its notes, its readout channel and its CSV column.
void draw_spectrum(Figure& figure, const SpectrumPlotInput& input, const SpectrumOptions& options)
{
    figure.clear_figure();
    const std::size_t n = input.signal_length;
    // Bins lie sample rate / signal length apart: 96000 samples at 48000 Hz give 0.5 Hz. Without a
    // signal the width is set to 1 to avoid dividing by zero.
    const double bin_hz = n > 0 ? static_cast<double>(input.sample_rate) / static_cast<double>(n)
                                : 1.0;
    const SampleBuffer& working_db = input.working_db;
    const SampleBuffer& filtered_db = input.filtered_db;
    // The factor applied to the output, in dB: 0.5 gives -6.02. A missing, zero, negative or
    // non-finite factor has no usable logarithm and leaves this without a value.
    const std::optional<double> scale_db =
        options.output_scale && *options.output_scale > 0.0 && std::isfinite(*options.output_scale)
            ? std::optional<double>(20.0 * std::log10(*options.output_scale))
            : std::nullopt;
    const bool true_gain = options.true_gain && filtered_db;
    // True gain takes the output factor back out, so a factor of 0.5 lifts the filtered curve by
    // 6.02 dB. If the factor is unknown the curve keeps its level, and spectrum_change_note is
    // given both facts.
    const double offset = true_gain && scale_db ? -*scale_db : 0.0;

    QCPAxisRect* area = add_plot_area(figure, 1, options.log_frequency, options.log_frequency);
    std::vector<Curve*> curves;
    // The original is always curves[0] and the filtered curve, if there is one, curves[1]; the
    // readout channels below depend on that order.
    curves.push_back(add_curve(area, Qt::blue, 1.5, 0.7, QStringLiteral("Original Audio")));
    curves.back()->set_even_data(working_db, 0.0, bin_hz);

    const TextBox::Style top_style{10, QColor(), 0.8};
    if (filtered_db) {
        curves.push_back(add_curve(area, Qt::red, 1.5, 0.8,
                                   true_gain ? QStringLiteral("Filtered Audio (true gain)")
                                             : QStringLiteral("Filtered Audio")));
        curves.back()->set_even_data(filtered_db, 0.0, bin_hz);
        // The same offset is applied in three places: here to the curve, below to the mean change
        // in the note, and in the CSV column. Change them together, or picture, note and export
        // will disagree.
        curves.back()->set_value_offset(offset);
        const double change = kept_mean_spectral_change_db(working_db, filtered_db) + offset;
        TextBox::Style style = top_style;
        style.face = QColor("wheat");
        new TextBox(&figure, area,
                    qs(spectrum_change_note(change, true_gain, scale_db, input.has_noise,
                                            input.noise_info)),
                    0.02, 0.98, Qt::AlignTop, style);
    } else if (input.has_noise) {
        TextBox::Style style = top_style;
        style.face = QColor("lightyellow");
        new TextBox(&figure, area, qs(spectrum_noise_note(input.noise_info)), 0.02, 0.98,
                    Qt::AlignTop, style);
    }

    area->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("Frequency (Hz)"));
    area->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Magnitude (dB)"));
    add_title(figure, 0, QStringLiteral("Frequency Spectrum: How Filter Affects Different Frequencies"));
    // Has to follow add_plot_area: it moves the area from row 1 to row 2. The other way round, row
    // 1 would already be taken when the area is added.
    add_subtitle(figure, qs(spectrum_window_note(options.window)));
    add_legend(figure, area, curves);
    // Shows up to half the sample rate but at most 20 kHz: 48000 Hz gives 20000, 8000 Hz gives
    // 4000.
    const double f_hi = std::min(input.sample_rate / 2.0, 20000.0);
    if (options.log_frequency) {
        // A log axis cannot start at 0, so it starts at the bin width or 10 Hz, whichever is
        // higher, but at least one decade below the top. With 0.5 Hz bins and a top of 20000 that
        // is 10 Hz; with a top of 50 Hz it is 5 Hz.
        const double f_lo = std::min(std::max(bin_hz, 10.0), f_hi / 10.0);
        area->axis(QCPAxis::atBottom)->setRange(f_lo, f_hi);
    } else {
        area->axis(QCPAxis::atBottom)->setRange(0.0, f_hi);
    }
    fit_value_axis(area);

    if (filtered_db) {
        new TextBox(&figure, area, qs(spectrum_explanation(true_gain)), 0.02, 0.02,
                    Qt::AlignBottom, {9, QColor("lightgreen"), 0.7});
    }
    // Takes the ranges just set as the default view, so both axes must be final by now.
    figure.add_home_view(area);
    std::vector<Figure::ReadoutChannel> channels{{curves[0], QStringLiteral("original"),
                                                  QStringLiteral(" dB")}};
    if (curves.size() > 1)
        channels.push_back({curves[1], QStringLiteral("filtered"), QStringLiteral(" dB")});
    figure.set_readout(QStringLiteral("f"), QStringLiteral("Hz"), std::move(channels));
    // Named copies for the CSV function, which runs when an export is asked for; by then `input`
    // may be gone, so it must not be captured by reference.
    const SampleBuffer working = working_db;
    const SampleBuffer filtered = filtered_db;
    figure.set_csv_table([working, filtered, bin_hz, offset, true_gain] {
        std::vector<CsvColumn> columns;
        // Without a working buffer the frequency column gets no rows.
        columns.push_back(csv_even_column("frequency_hz", working ? working->size() : 0, 0.0, bin_hz));
        columns.push_back(csv_column("original_db", working));
        if (filtered)
            columns.push_back(csv_column(true_gain ? "filtered_true_gain_db" : "filtered_db",
                                         filtered, offset));
        return columns;
    });
    figure.refresh();
}

// Shows a title and a note instead of a plot. The figure is left without a plot area, readout or
// CSV table until another builder fills it.
void draw_pending(Figure& figure, const QString& title, const QString& note)
{
    figure.clear_figure();
    add_title(figure, 0, title);
    figure.plotLayout()->insertRow(1);
    auto* text = new QCPTextElement(&figure, note, font_pt(figure, 11));
    text->setTextColor(QColor(0x40, 0x40, 0x40));
    figure.plotLayout()->addElement(1, 0, text);
    figure.plotLayout()->setRowStretchFactor(1, 1.0);
    figure.refresh();
}

// Draws magnitude above phase over one shared frequency axis. `digital` adds the curves of H(z),
// the marker lines and the key row; `measured` may be null and adds dotted curves. With neither,
// only H(s) is drawn and there is no legend.
void draw_bode(Figure& figure, const AnalogFilter& filter, int sample_rate,
               const std::optional<DigitalDesign>& digital, const MeasuredResponse* measured)
{
    figure.clear_figure();
    // The design's own rate wins over the argument, so that fs/2, the corners and the digital
    // curves all refer to one rate.
    const int rate = digital ? digital->sample_rate_hz : sample_rate;
    // Held by shared pointer because the CSV function set at the end keeps the same data alive
    // after this builder returns.
    auto data = std::make_shared<const BodeData>(bode_data_with_features(filter, rate, digital));
    const QCPRange f_range(bode_f_lo_hz, rate / 2.0);
    // This flag, not `digital` itself, guards each later use of *digital. It relies on
    // bode_data_with_features filling the digital magnitudes only when it was given a design.
    const bool has_digital = !data->digital_magnitude_db.empty();

    QCPAxisRect* upper = add_plot_area(figure, 1, true, true);
    Curve* magnitude = add_curve(upper, Qt::blue, 2, 1.0, qs(analog_response_name()));
    magnitude->set_points(data->f_hz, data->magnitude_db);
    // The digital curves on a finer grid than the table's (see
    // digital_detail_grid).
    std::vector<double> detail_f;
    // Stay empty without a digital response; visible_bounds then simply finds nothing in
    // detail_db.
    std::vector<double> detail_db;
    std::vector<double> detail_deg;
    if (has_digital) {
        detail_f = digital_detail_grid(filter, *digital, data->f_hz);
        const std::vector<Complex> h = digital_frequency_response(filter, *digital, detail_f);
        detail_db.resize(h.size());
        detail_deg.resize(h.size());
        // Converts each complex value to dB and degrees: -0.5 gives -6.02 dB and 180 degrees.
        // std::arg keeps the phase within -180 to 180, so it jumps where it wraps. A non-finite
        // response becomes NaN, which visible_bounds and `lowest` below skip.
        for (std::size_t i = 0; i < h.size(); ++i) {
            const bool finite = std::isfinite(h[i].real()) && std::isfinite(h[i].imag());
            detail_db[i] = finite ? guarded_db(std::abs(h[i])) : std::nan("");
            detail_deg[i] = finite ? std::arg(h[i]) * 180.0 / std::numbers::pi : std::nan("");
        }
    }
    Curve* digital_magnitude = nullptr;
    if (has_digital) {
        digital_magnitude = add_curve(upper, digital_colour, 2, 1.0,
                                      qs(digital_response_name(rate)));
        digital_magnitude->set_style(Curve::Style::dashed);
        digital_magnitude->set_points(detail_f, detail_db);
    }
    const QColor measured_colour(0xe0, 0x70, 0x00);   // orange, apart from the blue, red and green
    Curve* measured_magnitude = nullptr;
    // The measured curves keep one colour and style in both areas, so the single legend entry made
    // from the magnitude curve serves for the phase too.
    if (measured != nullptr) {
        measured_magnitude = add_curve(upper, measured_colour, 2, 1.0, QStringLiteral("Measured (sweep)"));
        measured_magnitude->set_style(Curve::Style::dots);
        measured_magnitude->set_points(measured->f_hz, measured->measured_db);
    }
    upper->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Magnitude (dB)"));
    add_title(figure, 0, QStringLiteral("Bode Plot of Transfer Function"));
    upper->axis(QCPAxis::atBottom)->setRange(f_range);
    // Only the computed curves set this range. Measured points are left out, so stray ones do not
    // stretch the default view; the phase axis below is fitted to all its curves instead.
    upper->axis(QCPAxis::atLeft)->setRange(visible_bounds({&data->magnitude_db, &detail_db}));

    // Added in row 2 while the upper area is still in row 1. The legend, key and note rows are
    // inserted further down, once both areas are in place.
    QCPAxisRect* lower = add_plot_area(figure, 2, true, true);
    Curve* phase = add_curve(lower, Qt::red, 2, 1.0, qs(analog_response_name()));
    phase->set_points(data->f_hz, data->phase_deg);
    Curve* digital_phase = nullptr;
    if (has_digital) {
        digital_phase = add_curve(lower, digital_colour, 2, 1.0, qs(digital_response_name(rate)));
        digital_phase->set_style(Curve::Style::dashed);
        digital_phase->set_points(detail_f, detail_deg);
    }
    Curve* measured_phase = nullptr;
    if (measured != nullptr) {
        measured_phase = add_curve(lower, measured_colour, 2, 1.0, QStringLiteral("Measured (sweep)"));
        measured_phase->set_style(Curve::Style::dots);
        measured_phase->set_points(measured->f_hz, measured->measured_deg);
    }
    lower->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("Frequency (Hz)"));
    lower->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Phase (degrees)"));
    lower->axis(QCPAxis::atBottom)->setRange(f_range);
    fit_value_axis(lower);

    if (has_digital || measured != nullptr) {
        // The legend in a row of its own under the title, where it hides no
        // curve and no marker label; the markers' labels go in a key row
        // under it, where none overlaps another or is cut off.
        std::vector<Curve*> legend{magnitude};
        for (Curve* curve : {digital_magnitude, measured_magnitude})
            if (curve != nullptr)
                legend.push_back(curve);
        add_legend_row(figure, legend);
    }
    if (has_digital) {

        const QColor design_colour(0x80, 0x00, 0x80);
        const QColor nyquist_colour(0x60, 0x60, 0x60);
        const QColor corner_colour(0xd2, 0x69, 0x1e);
        const QPen design_pen = marker_pen(design_colour, Qt::DashDotLine);
        const QPen nyquist_pen = marker_pen(nyquist_colour, Qt::SolidLine, 1.5);
        const QPen corner_pen = marker_pen(corner_colour, Qt::DotLine, 1.2);
        const QPen digital_corner_pen = marker_pen(digital_colour, Qt::DashLine, 1.0);
        const std::vector<double> corners = corner_frequencies_hz(filter, rate);
        // Taken from the finer grid, so that the corners of H(z) agree with the dashed curve that
        // is drawn rather than with the coarser table.
        const std::vector<double> digital_corners = level_crossings_hz(detail_f, detail_db);
        const auto list = [](const std::vector<double>& f) {
            QStringList texts;
            for (const double v : f)
                texts << qs(short_number(v));
            return texts.join(QStringLiteral(", "));
        };
        // The lines are repeated in both areas, so that a frequency can be followed from magnitude
        // to phase. They carry no labels here; the key row names them once.
        for (QCPAxisRect* area : {upper, lower}) {
            add_vertical_marker(figure, area, digital->design_freq_hz, design_pen, {}, true);
            add_vertical_marker(figure, area, rate / 2.0, nyquist_pen, {}, false);
            for (const double fc : corners)
                add_vertical_marker(figure, area, fc, corner_pen, {}, false);
            for (const double fc : digital_corners)
                add_vertical_marker(figure, area, fc, digital_corner_pen, {}, false);
        }
        // The first two entries are always there; those for the corners appear only if the filter
        // has any, with several frequencies joined as in "100, 2000".
        std::vector<KeyEntry> keys{
            {QStringLiteral("\u2502 design frequency %1 Hz").arg(qs(short_number(digital->design_freq_hz))),
             design_colour},
            {QStringLiteral("\u2502 fs/2 = %1 Hz").arg(qs(short_number(rate / 2.0))), nyquist_colour}};
        if (!corners.empty())
            keys.push_back({QStringLiteral("\u2502 \u22123 dB of H(s): %1 Hz").arg(list(corners)), corner_colour});
        if (!digital_corners.empty())
            keys.push_back(
                {QStringLiteral("\u2502 \u22123 dB of H(z): %1 Hz").arg(list(digital_corners)), digital_colour});

        // Where the applied filter's deepest cut lies away from that of H(s)
        // (a notch moved by the transform), it is circled and named: on the
        // log axis it may sit a few pixels below fs/2.
        const auto lowest = [](const std::vector<double>& db) {
            // db.size() stands for "none found", so the result must be compared with the size
            // before it is used as an index. Of equal minima the first, at the lowest frequency,
            // wins.
            std::size_t best = db.size();
            for (std::size_t i = 0; i < db.size(); ++i)
                if (std::isfinite(db[i]) && (best == db.size() || db[i] < db[best]))
                    best = i;
            return best;
        };
        const std::size_t d = lowest(detail_db);
        const std::size_t a = lowest(data->magnitude_db);
        // Read after the upper range has been set above; both the test for a real cut and the
        // height of the circle depend on it.
        const QCPRange shown = upper->axis(QCPAxis::atLeft)->range();
        // The dip must lie more than 10 dB below the top of the view, so a nearly flat response
        // gets no circle. It must also be more than 0.02 decades, about 4.7 %, from the deepest
        // point of H(s): 1060 Hz against 1000 Hz counts (0.025), 1040 Hz does not (0.017).
        if (d < detail_db.size() && a < data->magnitude_db.size() && detail_db[d] < shown.upper - 10.0 &&
            std::abs(std::log10(detail_f[d] / data->f_hz[a])) > 0.02) {
            auto* dip = new QCPItemTracer(&figure);
            dip->setClipAxisRect(upper);
            dip->position->setAxes(upper->axis(QCPAxis::atBottom), upper->axis(QCPAxis::atLeft));
            // The view leaves out values at the guard floor, so a full notch would lie below it.
            // The circle is then held 3 % above the lower edge: with a view from -60 to 5 dB, a
            // notch at -200 is marked at -58.05.
            const double y = std::max(detail_db[d], shown.lower + 0.03 * shown.size());
            dip->position->setCoords(detail_f[d], y);
            dip->setStyle(QCPItemTracer::tsCircle);
            dip->setSize(10);
            dip->setPen(QPen(digital_colour, 2));
            const QString f_text = qs(short_number(detail_f[d]));
            // At the guard floor the number would describe the floor and not the filter, so the
            // entry says "notch" without a level. The limit of -199 matches the one in
            // visible_bounds.
            keys.push_back({detail_db[d] <= -199.0
                                ? QStringLiteral("\u25cb H(z) notch at %1 Hz").arg(f_text)
                                : QStringLiteral("\u25cb H(z) cuts deepest at %1 Hz (%2 dB)")
                                      .arg(f_text, qs(signed_db(detail_db[d]))),
                            digital_colour});
        }
        // Row 2 is right only because the legend was inserted in row 1 before. The keys push the
        // plot areas down, and a note, if there is one, goes into row 3 between the keys and the
        // upper area.
        add_key_row(figure, 2, keys);

        // The pre-warp trap, said where it happens.
        if (const auto note = missed_feature_note(filter, rate, digital->design_freq_hz))
            add_note_row(figure, 3, *note, QColor(0xb0, 0x00, 0x00));
    }

    // Line the two plot areas up on the left edge; one frequency axis.
    auto* margins = new QCPMarginGroup(&figure);
    upper->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    lower->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    // Both areas need their final ranges here. They were given the same f_range, so linking the
    // axes afterwards changes nothing in the default view.
    figure.add_home_view(upper);
    figure.add_home_view(lower);
    figure.link_x_axes(upper, lower);
    const FrequencyRange fit = fit_to_h_range(filter, rate, digital);
    figure.set_alternative_view(QStringLiteral("Fit to H"), QCPRange(fit.lo_hz, fit.hi_hz));

    // The digital and measured curve pointers are null unless their curves were made, so their
    // channels are added under the same conditions as the curves.
    std::vector<Figure::ReadoutChannel> channels{
        {magnitude, QStringLiteral("|H(s)|"), QStringLiteral(" dB")},
        {phase, QStringLiteral("∠H(s)"), QStringLiteral("°")}};
    if (has_digital) {
        channels.push_back({digital_magnitude, QStringLiteral("|H(z)|"), QStringLiteral(" dB")});
        channels.push_back({digital_phase, QStringLiteral("∠H(z)"), QStringLiteral("°")});
    }
    if (measured != nullptr) {
        channels.push_back({measured_magnitude, QStringLiteral("|H| measured"), QStringLiteral(" dB")});
        channels.push_back({measured_phase, QStringLiteral("∠H measured"), QStringLiteral("°")});
    }
    figure.set_readout(QStringLiteral("f"), QStringLiteral("Hz"), std::move(channels));
    figure.set_csv_table([data] { return bode_csv_columns(*data); });
    figure.refresh();
}

// Draws the working signal over time with the filtered one on top. Without a working signal the
// figure is only cleared, even if a filtered one is given. The sample rate must not be 0, as both
// the duration and the time step are divided by it.
void draw_waveform(Figure& figure, const AudioPlotInput& input)
{
    figure.clear_figure();
    if (!input.working) {
        figure.refresh();
        return;
    }
    const std::size_t total = input.working->size();
    const double duration_s = static_cast<double>(total) / static_cast<double>(input.sample_rate);
    const double dt = 1.0 / static_cast<double>(input.sample_rate);

    QCPAxisRect* area = add_plot_area(figure, 1, false, false);
    std::vector<Curve*> curves;
    curves.push_back(add_curve(area, Qt::blue, 0.8, 0.7, QStringLiteral("Original Audio")));
    curves.back()->set_even_data(input.working, 0.0, dt);
    if (input.filtered) {
        curves.push_back(add_curve(area, Qt::red, 1.0, 0.8, QStringLiteral("Filtered Audio")));
        curves.back()->set_even_data(input.filtered, 0.0, dt);
        new TextBox(&figure, area,
                    qs(max_difference_note(kept_max_abs_difference(input.working, input.filtered))),
                    0.02, 0.98, Qt::AlignTop, {10, QColor("wheat"), 0.8});
    }
    area->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("Time (seconds)"));
    area->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Amplitude"));
    add_title(figure, 0, qs(waveform_title(duration_s, input.has_noise, input.noise_info)));
    add_legend(figure, area, curves);
    // The range ends at the full duration, one time step after the last sample: two samples at 1
    // Hz lie at 0 and 1 s on an axis up to 2 s.
    area->axis(QCPAxis::atBottom)->setRange(0.0, duration_s);
    fit_value_axis(area);
    // The flag for an unstable filter counts only together with a filtered signal, so the info
    // text does not speak of a filter whose output is not drawn.
    new TextBox(&figure, area,
                qs(waveform_info(duration_s, input.sample_rate, total, input.has_noise,
                                 input.noise_info, input.filtered && input.unstable_filter)),
                0.02, 0.02, Qt::AlignBottom, {9, QColor("lightblue"), 0.7});
    figure.add_home_view(area);
    std::vector<Figure::ReadoutChannel> channels{{curves[0], QStringLiteral("original"), {}}};
    if (curves.size() > 1)
        channels.push_back({curves[1], QStringLiteral("filtered"), {}});
    figure.set_readout(QStringLiteral("t"), QStringLiteral("s"), std::move(channels));
    // Captures copies of the buffers, as `input` may be gone when the export runs. `working` needs
    // no null check here because the builder has already returned without one.
    figure.set_csv_table([working = input.working, filtered = input.filtered, dt] {
        std::vector<CsvColumn> columns;
        columns.push_back(csv_even_column("time_s", working->size(), 0.0, dt));
        columns.push_back(csv_column("original", working));
        if (filtered)
            columns.push_back(csv_column("filtered", filtered));
        return columns;
    });
    figure.refresh();
}

// Draws the step response of H(s) with its figures above and the impulse response below; `digital`
// adds the sampled step response of H(z) as dots. The marks are drawn only for a stable filter,
// while the curves are drawn either way.
void draw_step_impulse(Figure& figure, const AnalogFilter& filter,
                       const std::optional<DigitalDesign>& digital)
{
    figure.clear_figure();
    // Shared pointers, because the CSV function at the end keeps the responses after this builder
    // returns.
    auto step = std::make_shared<TimeResponse>(step_response(filter));
    auto impulse = std::make_shared<TimeResponse>(impulse_response(filter));
    const StepMarks f = step_marks(filter);
    const bool stable = f.stable;
    // The end of the analog step response sets the time span of the upper area and of the digital
    // response; an empty response falls back to 1 s so that the axis keeps a valid range.
    const double t_end = step->t_s.empty() ? 1.0 : step->t_s.back();
    // Exists even without a digital design, so the CSV function can read it unchecked; its two
    // columns are then empty.
    auto dots = std::make_shared<TimeResponse>();
    if (digital)
        *dots = digital_step_response(filter, *digital, t_end);

    add_title(figure, 0, QStringLiteral("Step and Impulse Responses of H(s)"));
    auto* summary = new QCPTextElement(&figure, qs(step_figures_note(f)),
                                       font_pt(figure, 9));
    summary->setTextColor(stable ? QColor(0x30, 0x30, 0x30) : QColor(0xb0, 0x00, 0x00));
    // Goes into row 1, with the areas in rows 2 and 3. The legend row inserted near the end moves
    // all three down and ends up between title and summary.
    figure.plotLayout()->addElement(1, 0, summary);

    // Step response with its figures.
    QCPAxisRect* upper = add_plot_area(figure, 2, false, false);
    std::vector<Curve*> step_curves;
    step_curves.push_back(add_curve(upper, Qt::blue, 2, 1.0, qs(analog_response_name())));
    step_curves.back()->set_points(step->t_s, step->y);
    if (digital) {
        step_curves.push_back(add_curve(upper, digital_colour, 5, 0.9,
                                        qs(digital_response_name(digital->sample_rate_hz))));
        step_curves.back()->set_style(Curve::Style::dots);
        step_curves.back()->set_points(dots->t_s, dots->y);
    }
    upper->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Step response"));
    upper->axis(QCPAxis::atBottom)->setRange(0.0, t_end);
    fit_value_axis(upper);

    const QColor mark(0x55, 0x55, 0x55);
    // This check has to stay around the block: t10_s and t90_s are dereferenced below without a
    // test of their own.
    if (stable && f.has_step_figures()) {
        const QPen level_pen = marker_pen(mark, Qt::DashLine, 0.8);
        add_horizontal_marker(figure, upper, f.level10, level_pen, QStringLiteral("10 %"), false);
        add_horizontal_marker(figure, upper, f.level90, level_pen, QStringLiteral("90 %"), false);
        const QPen rise_pen = marker_pen(QColor(0x80, 0x00, 0x80), Qt::DotLine, 1.0);
        add_vertical_marker(figure, upper, *f.t10_s, rise_pen, {}, true);
        add_vertical_marker(figure, upper, *f.t90_s, rise_pen, {}, true);
        auto* rise = new QCPItemLine(&figure);
        rise->setClipAxisRect(upper);
        rise->start->setAxes(upper->axis(QCPAxis::atBottom), upper->axis(QCPAxis::atLeft));
        rise->end->setAxes(upper->axis(QCPAxis::atBottom), upper->axis(QCPAxis::atLeft));
        // The double arrow for the rise time runs from the 10 % time to the 90 % time at half the
        // final value, midway between the two level lines.
        const double mid = 0.5 * f.steady_state;
        rise->start->setCoords(*f.t10_s, mid);
        rise->end->setCoords(*f.t90_s, mid);
        rise->setHead(QCPLineEnding::esFlatArrow);
        rise->setTail(QCPLineEnding::esFlatArrow);
        rise->setPen(QPen(QColor(0x80, 0x00, 0x80), points_to_px(1.0)));
        add_point_label(figure, upper, *f.t90_s, mid,
                        QStringLiteral("rise time %1").arg(qs(time_text(f.rise_time_s()))),
                        Qt::AlignLeft | Qt::AlignVCenter, QColor(0x80, 0x00, 0x80));

        // The settling band around the final value and its last entry.
        auto* band = new QCPItemRect(&figure);
        band->setClipAxisRect(upper);
        for (QCPItemPosition* p : {band->topLeft, band->bottomRight})
            p->setAxes(upper->axis(QCPAxis::atBottom), upper->axis(QCPAxis::atLeft));
        band->topLeft->setCoords(0.0, f.steady_state + f.settling_band);
        // The band reaches to twice the end time, well past the right edge of the default view,
        // and is clipped to the area, so it has no visible end there.
        band->bottomRight->setCoords(t_end * 2.0, f.steady_state - f.settling_band);
        band->setPen(Qt::NoPen);
        band->setBrush(QColor(0x2e, 0x8b, 0x57, 45));
        // The background layer is drawn before the grid and the curves, so the band tints the area
        // without covering them.
        band->setLayer(QStringLiteral("background"));
        // The settling time may be missing even when the other figures exist, so it has its own
        // check; the band is then drawn without the line.
        if (f.settling_t_s)
            add_vertical_marker(figure, upper, *f.settling_t_s,
                                marker_pen(QColor(0x2e, 0x8b, 0x57), Qt::DashLine, 1.0),
                                QStringLiteral("settled (2 %) %1")
                                    .arg(qs(time_text(*f.settling_t_s))),
                                false);
        // A response that never passes its final value has no peak worth marking, so circle and
        // label are left out.
        if (f.overshoot_pct > 0.0) {
            auto* peak = new QCPItemTracer(&figure);
            peak->setClipAxisRect(upper);
            peak->position->setAxes(upper->axis(QCPAxis::atBottom), upper->axis(QCPAxis::atLeft));
            peak->position->setCoords(f.peak_t_s, f.peak);
            peak->setStyle(QCPItemTracer::tsCircle);
            peak->setSize(8);
            peak->setPen(QPen(QColor(0xb0, 0x00, 0x00), 1.5));
            add_point_label(figure, upper, f.peak_t_s, f.peak,
                            QStringLiteral("peak %1, overshoot %2 %")
                                .arg(qs(fixed(f.peak, 3)), qs(fixed(f.overshoot_pct, 1))),
                            Qt::AlignLeft | Qt::AlignBottom, QColor(0xb0, 0x00, 0x00));
        }
    }

    // Impulse response with its peak and decay level.
    QCPAxisRect* lower = add_plot_area(figure, 3, false, false);
    Curve* impulse_curve = add_curve(lower, Qt::red, 2, 1.0, qs(analog_response_name()));
    impulse_curve->set_points(impulse->t_s, impulse->y);
    lower->axis(QCPAxis::atLeft)->setLabel(QStringLiteral("Impulse response"));
    lower->axis(QCPAxis::atBottom)->setLabel(QStringLiteral("Time (seconds)"));
    // The impulse response has its own end time, so the two time axes may differ. That is why they
    // are not linked as in the Bode plot.
    lower->axis(QCPAxis::atBottom)->setRange(0.0, impulse->t_s.empty() ? 1.0 : impulse->t_s.back());
    fit_value_axis(lower);
    if (stable && f.impulse_peak > 0.0) {
        const QPen decay_pen = marker_pen(mark, Qt::DashLine, 0.8);
        add_horizontal_marker(figure, lower, f.decay_level, decay_pen,
                              QStringLiteral("5 % of peak"), false);
        // An impulse response can swing to both sides of 0, so the level is drawn at plus and
        // minus; only the upper line is labelled.
        add_horizontal_marker(figure, lower, -f.decay_level, decay_pen, {}, false);
        if (f.decay_t_s)
            add_vertical_marker(figure, lower, *f.decay_t_s,
                                marker_pen(QColor(0x80, 0x00, 0x80), Qt::DotLine, 1.0),
                                QStringLiteral("decayed to 5 % at %1")
                                    .arg(qs(time_text(*f.decay_t_s))),
                                false);
    }

    // One legend serves both areas. The two analog curves were created with the same name, so they
    // are renamed here to tell them apart.
    std::vector<Curve*> legend_curves = step_curves;
    legend_curves.push_back(impulse_curve);
    impulse_curve->setName(QStringLiteral("impulse response of H(s)"));
    step_curves[0]->setName(QStringLiteral("step response of H(s)"));
    // A second step curve exists only if `digital` was given, which makes the use of
    // digital->sample_rate_hz below valid.
    if (step_curves.size() > 1)
        step_curves[1]->setName(
            QStringLiteral("step response of H(z), applied at %1 Hz").arg(digital->sample_rate_hz));
    add_legend_row(figure, legend_curves);
    auto* margins = new QCPMarginGroup(&figure);
    upper->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    lower->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    // Both calls come after the last change of the ranges; the markers and legend added in between
    // do not alter them.
    figure.add_home_view(upper);
    figure.add_home_view(lower);
    std::vector<Figure::ReadoutChannel> channels{{step_curves[0], QStringLiteral("step"), {}}};
    if (step_curves.size() > 1)
        channels.push_back({step_curves[1], QStringLiteral("digital step"), {}});
    channels.push_back({impulse_curve, QStringLiteral("impulse"), {}});
    figure.set_readout(QStringLiteral("t"), QStringLiteral("s"), std::move(channels));
    // Each response brings its own time column, because the three differ in time points and
    // length; rows of different pairs do not belong together.
    figure.set_csv_table([step, impulse, dots] {
        return std::vector<CsvColumn>{
            csv_column("step_time_s", step->t_s), csv_column("step", step->y),
            csv_column("impulse_time_s", impulse->t_s), csv_column("impulse", impulse->y),
            csv_column("digital_step_time_s", dots->t_s), csv_column("digital_step", dots->y)};
    });
    figure.refresh();
}

}  // namespace sorvane
