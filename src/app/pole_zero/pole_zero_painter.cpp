/*
 * Draws the s-plane and the z-plane of a filter from a scene that holds all there is to show. Both
 * draw functions settle the layout first, so that ranges and pixel positions are final, then clear
 * the plot, build every item anew and ask for a replot. Nothing is kept here between calls. Order
 * matters within a drawing, since later graphs cover earlier ones. style_planes belongs before the
 * first drawing and should run once, because each call inserts another title row.
 */
#include "app/pole_zero/pole_zero_painter.h"

#include "app/pole_zero/digital_roots_cache.h"
#include "figures/text_box.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace sorvane {

namespace {

const QColor pole_colour(198, 40, 40);
const QColor zero_colour(21, 101, 192);
const QColor highlight_colour(255, 152, 0);
const QColor stable_fill(232, 245, 233);
const QColor axis_colour(46, 125, 50);
const QColor note_colour(90, 90, 90);

// Text in points on a figure shown at 100 dpi, as the other figures size
// theirs: 8.5, 9.5 and 10 pt are 12, 13 and 14 pixels.
QFont figure_font(const QWidget* widget, double points, bool bold = false)
{
    QFont font = widget->font();
    font.setPixelSize(figure_font_px(points));
    font.setBold(bold);
    return font;
}

QString number(double value)
{
    // Four significant digits: 1234.56 reads 1235, and 123456 reads 1.235e+05.
    return QString::number(value, 'g', 4);
}

// For values that must be shown in full, such as the sample rate: with four digits 44100 would
// read 4.41e+04.
QString exact(double value)
{
    return QString::fromStdString(shortest_number(value));
}

void place(QCPItemPosition* position, QCPAxisRect* rect, double x, double y,
           QCPItemPosition::PositionType type_x, QCPItemPosition::PositionType type_y)
{
    // Both the rect and the axes are set, so the position works for ratios of the rect as well as
    // for plot coordinates.
    position->setAxisRect(rect);
    position->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    position->setTypeX(type_x);
    position->setTypeY(type_y);
    // The coordinates come last, because setting a type converts the stored ones to keep the item
    // at its old pixel.
    position->setCoords(x, y);
}

QCPItemText* add_text(QCustomPlot* plot, const QString& text, double x, double y,
                      QCPItemPosition::PositionType type, Qt::Alignment alignment,
                      const QFont& font, const QColor& colour)
{
    // The plot owns the item from its construction on, and clearItems deletes it; a pointer to it
    // must not be kept past the next drawing.
    auto* item = new QCPItemText(plot);
    place(item->position, plot->axisRect(), x, y, type, type);
    item->setPositionAlignment(alignment);
    item->setText(text);
    item->setFont(font);
    item->setColor(colour);
    item->setClipToAxisRect(true);
    return item;
}

// Two positions of an item at points of the plane.
void place_at(QCustomPlot* plot, QCPItemPosition* first, Complex a, QCPItemPosition* second, Complex b)
{
    for (const auto& [position, at] : {std::pair{first, a}, std::pair{second, b}})
        place(position, plot->axisRect(), at.real(), at.imag(), QCPItemPosition::ptPlotCoords,
              QCPItemPosition::ptPlotCoords);
}

// The segment from a to b.
void add_line(QCustomPlot* plot, Complex a, Complex b, const QPen& pen)
{
    auto* line = new QCPItemLine(plot);
    place_at(plot, line->start, a, line->end, b);
    line->setPen(pen);
}

// The whole line through a and b.
void add_straight_line(QCustomPlot* plot, Complex a, Complex b, const QPen& pen)
{
    auto* line = new QCPItemStraightLine(plot);
    place_at(plot, line->point1, a, line->point2, b);
    line->setPen(pen);
}

void add_markers(QCustomPlot* plot, const std::vector<RootGroup>& groups, RootKind kind)
{
    QVector<double> x;
    QVector<double> y;
    // A conjugate pair is stored as one group, so its mirror image is added here: -3 + 4j gives
    // the points (-3, 4) and (-3, -4).
    for (const RootGroup& g : groups) {
        x << g.value.real();
        y << g.value.imag();
        if (g.is_pair()) {
            x << g.value.real();
            y << -g.value.imag();
        }
    }
    QCPGraph* graph = plot->addGraph();
    // The graph sorts its data by x, which mixes up the order of the roots; without a connecting
    // line that does not show.
    graph->setLineStyle(QCPGraph::lsNone);
    if (kind == RootKind::pole)
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCross, QPen(pole_colour, 2.6),
                                               Qt::NoBrush, 13));
    else
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(zero_colour, 2.2),
                                               QBrush(Qt::white), 12));
    graph->setData(x, y);

    const QFont font = figure_font(plot, 8.5, true);
    for (const RootGroup& g : groups) {
        if (g.multiplicity < 2)
            continue;
        // A pair gets its number at both points. A real root leaves the loop before the second
        // round, which would print the same number on top of the first.
        for (double sign : {1.0, -1.0}) {
            if (sign < 0 && !g.is_pair())
                break;
            // Poles count above right, zeros below right: a pole and a
            // zero at the same place keep both numbers readable.
            const bool pole = kind == RootKind::pole;
            QCPItemText* label = add_text(plot, QString::number(g.multiplicity), g.value.real(),
                                          sign * g.value.imag(), QCPItemPosition::ptPlotCoords,
                                          Qt::AlignLeft | (pole ? Qt::AlignBottom : Qt::AlignTop),
                                          font, pole ? pole_colour : zero_colour);
            label->setPadding(pole ? QMargins(7, 0, 0, 6) : QMargins(7, 6, 0, 0));
        }
    }
}

void add_highlight(QCustomPlot* plot, Complex value, double size, double width)
{
    QCPGraph* graph = plot->addGraph();
    graph->setLineStyle(QCPGraph::lsNone);
    QColor fill = highlight_colour;
    fill.setAlpha(50);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(highlight_colour, width),
                                           QBrush(fill), size));
    QVector<double> x{value.real()};
    QVector<double> y{value.imag()};
    // Only a real root lies on its own mirror image; any other is ringed together with its
    // conjugate.
    if (value.imag() != 0.0) {
        x << value.real();
        y << -value.imag();
    }
    graph->setData(x, y);
}

// The facts of a root beside it, on the side of the plot with more room, as
// a tooltip would be (a tooltip itself does not show in a grabbed image).
void add_facts_box(QCustomPlot* plot, const QString& text, Complex at)
{
    if (text.isEmpty())
        return;
    const QRect rect = plot->axisRect()->rect();
    // Right only when the axis ranges are already those to be drawn, which is why the planes
    // settle before they draw.
    const QPointF pixel(plot->xAxis->coordToPixel(at.real()), plot->yAxis->coordToPixel(at.imag()));
    // Pixel y grows downwards, so a root below the centre gets its box above. With the centre at x
    // = 200, a root at 300 gets a box whose right edge is at 284.
    const bool left = pixel.x() > rect.center().x();
    const bool above = pixel.y() > rect.center().y();
    constexpr double gap = 16.0;
    auto* box = new QCPItemText(plot);
    // Placed in pixels, so the box does not follow a later zoom or resize by itself; the plane has
    // to be drawn again.
    box->position->setType(QCPItemPosition::ptAbsolute);
    box->position->setCoords(pixel.x() + (left ? -gap : gap), pixel.y() + (above ? -gap : gap));
    box->setPositionAlignment((left ? Qt::AlignRight : Qt::AlignLeft) |
                              (above ? Qt::AlignBottom : Qt::AlignTop));
    box->setText(text);
    box->setFont(figure_font(plot, 8.5));
    box->setTextAlignment(Qt::AlignLeft);
    box->setBrush(QColor(255, 255, 255, 235));
    box->setPen(QPen(QColor(160, 160, 160)));
    box->setPadding(QMargins(6, 4, 6, 4));
    box->setLayer("overlay");
    // Lets a long text reach past the axes instead of being cut off at their edge.
    box->setClipToAxisRect(false);
}

}  // namespace

// For a double pole pair at ±j and 8000 Hz this gives "Digital pole pair ×2: z = 0 ± j1", then
// "|z| = 1, angle 1.571 rad = 2000 Hz".
QString z_root_text(const RootGroup& g, RootKind kind, double sample_rate)
{
    QString text = QString(kind == RootKind::pole ? "Digital pole" : "Digital zero") +
                   (g.is_pair() ? " pair" : "");
    if (g.multiplicity > 1)
        text += QString(" ×%1").arg(g.multiplicity);
    text += ": z = " + number(g.value.real());
    if (g.is_pair())
        text += " ± j" + number(std::abs(g.value.imag()));
    // The sign is dropped so that both members of a pair read as the same frequency, between 0 and
    // half the rate.
    const double angle = std::abs(std::arg(g.value));
    text += QString("\n|z| = %1, angle %2 rad = %3 Hz")
                .arg(number(std::abs(g.value)), number(angle),
                     number(angle / (2 * std::numbers::pi) * sample_rate));
    return text;
}

void style_planes(PlaneView& s_plane, PlaneView& z_plane)
{
    const QFont tick_font = figure_font(&s_plane, 8.5);
    const QFont label_font = figure_font(&s_plane, 9.5);
    const auto title = [&](PlaneView& plane, const QString& text) {
        PlaneView* view = &plane;
        // Pushes the axis rect down a row, which leaves cell (0, 0) to the title; draw_z_plane
        // looks for it there.
        view->plotLayout()->insertRow(0);
        view->plotLayout()->addElement(0, 0, new QCPTextElement(view, text, figure_font(&s_plane, 10, true)));
        for (QCPAxis* axis : view->axisRect()->axes()) {
            axis->setTickLabelFont(tick_font);
            axis->setLabelFont(label_font);
            axis->grid()->setPen(QPen(QColor(225, 225, 225), 1));
            // The zero lines of the grid are turned off because the draw functions draw the axes
            // of the plane themselves.
            axis->grid()->setZeroLinePen(Qt::NoPen);
        }
    };
    title(s_plane, "s-plane: poles × and zeros ○ of H(s)");
    s_plane.xAxis->setLabel("σ (rad/s)");
    s_plane.yAxis->setLabel("jω (rad/s)");
    // The plane hides its right axis when it is made. Here it becomes the frequency scale, and
    // set_hz_axis has every layout keep it at the left range divided by 2π.
    s_plane.yAxis2->setVisible(true);
    s_plane.yAxis2->setTickLabels(true);
    s_plane.yAxis2->setLabel("jω / 2π (Hz)");
    s_plane.set_hz_axis(true);
    title(z_plane, "z-plane of the digital filter");
    z_plane.xAxis->setLabel("Re z");
    z_plane.yAxis->setLabel("Im z");
}

void draw_s_plane(PlaneView& s_plane, const SPlaneScene& scene)
{
    PlaneView* s = &s_plane;
    s->settle();
    s->clearItems();
    s->clearPlottables();
    QCPAxisRect* rect = s->axisRect();

    // The stable half-plane, from the left edge to sigma = 0.
    auto* stable = new QCPItemRect(s);
    // The position types are mixed on purpose: the right edge is tied to sigma = 0 and moves with
    // a zoom, while the other edges are shares of the rect and always span its full height.
    place(stable->topLeft, rect, 0.0, 0.0, QCPItemPosition::ptAxisRectRatio,
          QCPItemPosition::ptAxisRectRatio);
    place(stable->bottomRight, rect, 0.0, 1.0, QCPItemPosition::ptPlotCoords,
          QCPItemPosition::ptAxisRectRatio);
    stable->setPen(Qt::NoPen);
    stable->setBrush(stable_fill);
    // Below the grid and the roots, which would otherwise be covered by the fill.
    stable->setLayer("background");
    stable->setClipToAxisRect(true);

    QColor band = axis_colour;
    band.setAlpha(45);
    // Two points give only the direction of a line without ends. The wide pale band comes first,
    // so that the thin line lies on top of it.
    add_straight_line(s, {0, 0}, {0, 1}, QPen(band, 8));
    add_straight_line(s, {0, 0}, {0, 1}, QPen(axis_colour, 1.4));
    add_straight_line(s, {0, 0}, {1, 0}, QPen(QColor(120, 120, 120), 1));
    // Left out when the view shows nothing left of sigma = 0, where the label would name an area
    // that is not there.
    if (s->xAxis->range().lower < 0)
        add_text(s, "stable half-plane (σ < 0)", 0.015, 0.02, QCPItemPosition::ptAxisRectRatio,
                 Qt::AlignLeft | Qt::AlignTop, figure_font(s, 8.5), axis_colour);

    // Without a form there are no roots to look up, so drawing ends here; the half-plane and the
    // axes remain, and the replot still has to be requested.
    if (!scene.form) {
        add_text(s, "H(s) cannot be shown: its denominator is zero", 0.5, 0.5,
                 QCPItemPosition::ptAxisRectRatio, Qt::AlignCenter, figure_font(s, 9.5), note_colour);
        s->request_replot();
        return;
    }
    const PoleZeroForm& form = *scene.form;
    // The comparison is strict, so a pole exactly on the imaginary axis raises no warning. One
    // group with a positive real part is enough.
    const bool unstable = std::any_of(form.den.roots.begin(), form.den.roots.end(),
                                      [](const RootGroup& g) { return g.value.real() > 0.0; });
    if (unstable)
        add_text(s, "⚠ Unstable: a pole in the right half-plane", 0.015, 0.98,
                 QCPItemPosition::ptAxisRectRatio, Qt::AlignLeft | Qt::AlignBottom,
                 figure_font(s, 9.5, true), pole_colour);

    if (form.num.roots.empty() && form.den.roots.empty())
        add_text(s, "H(s) is a constant: no poles or zeros.\nRight-click to add one.", 0.5, 0.4,
                 QCPItemPosition::ptAxisRectRatio, Qt::AlignCenter, figure_font(s, 9.5), note_colour);
    // The rings are added before the markers and so lie beneath them. A root both hovered and
    // selected gets only the stronger ring of the selection. The references are used without a
    // range check, so they must have been made for this very form.
    if (scene.hovered && scene.hovered != scene.selected)
        add_highlight(s, form.side(scene.hovered->kind).roots[scene.hovered->index].value, 20, 1.2);
    if (scene.selected)
        add_highlight(s, form.side(scene.selected->kind).roots[scene.selected->index].value, 24, 2.0);
    add_markers(s, form.num.roots, RootKind::zero);
    add_markers(s, form.den.roots, RootKind::pole);
    // The hovered root takes precedence over the selected one, and the facts in the scene must
    // describe the same choice, as only the position is worked out here.
    const std::optional<RootRef> shown = scene.hovered ? scene.hovered : scene.selected;
    if (shown)
        add_facts_box(s, scene.facts, form.side(shown->kind).roots[shown->index].value);
    s->request_replot();
}

void draw_z_plane(PlaneView& z_plane, const ZPlaneScene& scene)
{
    PlaneView* z = &z_plane;
    z->settle();
    z->clearItems();
    z->clearPlottables();

    // A curve and not a graph, because a circle has two y values for one x; the parameter t keeps
    // the points in order.
    auto* circle = new QCPCurve(z->xAxis, z->yAxis);
    QVector<double> t;
    QVector<double> x;
    QVector<double> y;
    // 361 points in steps of one degree; the last repeats the first, which closes the outline.
    for (int k = 0; k <= 360; ++k) {
        const double a = k * std::numbers::pi / 180.0;
        t << k;
        x << std::cos(a);
        y << std::sin(a);
    }
    circle->setData(t, x, y);
    circle->setPen(QPen(QColor(60, 60, 60), 1.5));
    circle->setBrush(stable_fill);
    add_straight_line(z, {0, 0}, {1, 0}, QPen(QColor(150, 150, 150), 1));
    add_straight_line(z, {0, 0}, {0, 1}, QPen(QColor(150, 150, 150), 1));

    const QFont font = figure_font(z, 8.5);
    // The same test by which the cache decides whether to compute roots, so the message below
    // appears just when the cache returns none.
    const bool sampled = maps_to_z_plane(scene.sample_rate, scene.design_freq_hz);
    // The cast gives null when something other than a title sits in that cell, and the title is
    // then left alone.
    if (auto* title = dynamic_cast<QCPTextElement*>(z->plotLayout()->element(0, 0)))
        title->setText(scene.sample_rate ? QString("z-plane of the digital filter (fs = %1 Hz)")
                                          .arg(exact(*scene.sample_rate))
                                    : QString("z-plane of the digital filter"));
    // Two different causes end here, and the text tells them apart: no sample rate at all, or a
    // design frequency outside the range. The circle and the axes are already drawn by then.
    if (!sampled) {
        add_text(z, scene.sample_rate ? "The design frequency must lie between 0 and fs/2"
                                 : "Load a recording: the digital filter\nfollows its sample rate",
                 0.5, 0.4, QCPItemPosition::ptAxisRectRatio, Qt::AlignCenter, font, note_colour);
        z->request_replot();
        return;
    }
    // There is a rate at this point, since sampled is false without one.
    const double fs = *scene.sample_rate;
    QPen nyquist_pen(QColor(106, 27, 154), 1.6, Qt::DashLine);
    // Half the sample rate is an angle of π, which is the point -1 on the circle; 0 Hz is the
    // point 1.
    add_line(z, {0, 0}, {-1, 0}, nyquist_pen);
    add_text(z, QString("fs/2 = %1 Hz").arg(exact(0.5 * fs)), -1, 0, QCPItemPosition::ptPlotCoords,
             Qt::AlignLeft | Qt::AlignTop, font, QColor(106, 27, 154))
        ->setPadding(QMargins(8, 4, 0, 0));
    add_text(z, "0 Hz", 1, 0, QCPItemPosition::ptPlotCoords, Qt::AlignRight | Qt::AlignTop, font,
             note_colour)
        ->setPadding(QMargins(0, 4, 8, 0));

    // A frequency becomes its share of a full turn: 1000 Hz at 8000 Hz is 2π / 8 = π / 4, which
    // puts the mark at about 0.707 + 0.707j.
    const double theta = 2.0 * std::numbers::pi * scene.design_freq_hz / fs;
    const Complex on_circle = std::polar(1.0, theta);
    add_line(z, {0, 0}, on_circle, QPen(highlight_colour, 1.4, Qt::DashLine));
    QCPGraph* mark = z->addGraph();
    mark->setLineStyle(QCPGraph::lsNone);
    mark->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDiamond, QPen(highlight_colour.darker(120), 1.5),
                                          QBrush(highlight_colour), 11));
    mark->setData(QVector<double>{on_circle.real()}, QVector<double>{on_circle.imag()});
    add_text(z, QString("f_d = %1 Hz").arg(exact(scene.design_freq_hz)), on_circle.real(), on_circle.imag(),
             QCPItemPosition::ptPlotCoords, Qt::AlignRight | Qt::AlignBottom, font,
             highlight_colour.darker(130))
        ->setPadding(QMargins(0, 0, 10, 6));

    if (scene.roots) {
        const DigitalRoots& d = *scene.roots;
        // No digital roots although the analog filter has poles means that there was nothing to
        // map, so the reason is given in place of an empty plane.
        if (d.poles.empty() && d.zeros.empty() && scene.has_analog_poles)
            add_text(z, "H has more zeros than poles:\nno digital filter", 0.5, 0.5,
                     QCPItemPosition::ptAxisRectRatio, Qt::AlignCenter, font, pole_colour);
        add_markers(z, d.zeros, RootKind::zero);
        add_markers(z, d.poles, RootKind::pole);
        // At audio rates the roots of a low-frequency H all land next to
        // z = 1; say so rather than leave a single blot.
        bool crowded = false;
        bool all_near_one = true;
        for (const auto* list : {&d.poles, &d.zeros}) {
            for (const RootGroup& g : *list) {
                // Zeros that H(s) has at infinity are mapped to exactly -1 by the bilinear
                // transform. They say nothing about crowding, and counting them would keep the
                // hint from ever showing for such filters.
                if (g.value == Complex{-1.0, 0.0})
                    continue;
                crowded = true;
                // A single root farther away is enough to drop the hint: 0.99 is 0.01 from 1 and
                // counts as near, 0.97 does not. The conjugate of a pair is equally far from 1 and
                // needs no test of its own.
                all_near_one = all_near_one && std::abs(g.value - 1.0) < 0.02;
            }
        }
        // The first flag rules out a plane without roots, or with roots only at -1, for which
        // all_near_one keeps its initial true.
        if (crowded && all_near_one)
            add_text(z, "The roots crowd at z = 1 (frequencies far below fs):\nzoom in there with the wheel",
                     0.5, 0.98, QCPItemPosition::ptAxisRectRatio, Qt::AlignHCenter | Qt::AlignBottom,
                     font, note_colour);
    }
    // Comes last and draws nothing for an empty text, so a scene without a hovered root needs no
    // test here.
    add_facts_box(z, scene.hover_text, scene.hover_at);
    z->request_replot();
}

}  // namespace sorvane
