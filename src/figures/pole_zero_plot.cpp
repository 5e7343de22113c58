/*
 * Draws the poles and zeros of an analog filter H(s) on an s-plane beside the roots of the digital
 * filter derived from it on a z-plane, and lets the user edit the s-plane roots by mouse, keyboard
 * and menu. An edit builds a new pole-zero form from the current one; install() then derives the
 * filter from that form, stores both and redraws the two planes. Drags, whether steered by pointer
 * or by arrow keys, run through begin_drag(), drag_to() and end_drag(), emitting filter_dragged
 * per step and filter_released at the end; other edits go through apply_edit(). A redraw settles
 * the layout first, since pixel positions are read from the axes, then rebuilds the items of each
 * plane from scratch.
 */
#include "figures/pole_zero_plot.h"

#include "base/error.h"
#include "dsp/digital_filter.h"

#include <qcustomplot.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorvane {

namespace {

const QColor pole_colour(198, 40, 40);
const QColor zero_colour(21, 101, 192);
const QColor highlight_colour(255, 152, 0);
const QColor stable_fill(232, 245, 233);
const QColor axis_colour(46, 125, 50);
const QColor note_colour(90, 90, 90);

// Both limits are screen distances, so picking and snapping feel the same at every zoom. The snap
// makes the imaginary part exactly 0, which later tests such as imag() == 0.0 depend on.
constexpr double pick_radius_px = 10.0;
constexpr double axis_snap_px = 4.0;

QFont pixel_font(const QWidget* widget, int pixels, bool bold = false)
{
    QFont font = widget->font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Four significant digits for labels: 1.23456 gives "1.235", and 12345.6 gives "1.235e+04".
QString number(double value)
{
    return QString::number(value, 'g', 4);
}

QString exact(double value)
{
    return QString::fromStdString(shortest_number(value));
}

// A rectangle of plot coordinates.
struct Box {
    double x0 = -1, x1 = 1, y0 = -1, y1 = 1;
};

// The smallest box around `points` and `must_include`, widened by `margin`
// of its size on every side, never thinner than `min_span`.
Box box_around(const std::vector<Complex>& points, Box must_include, double margin, double min_span)
{
    // Starting from must_include means an empty or wholly non-finite point list still gives a
    // usable box.
    Box b = must_include;
    for (const Complex& p : points) {
        if (!std::isfinite(p.real()) || !std::isfinite(p.imag()))
            continue;
        b.x0 = std::min(b.x0, p.real());
        b.x1 = std::max(b.x1, p.real());
        b.y0 = std::min(b.y0, p.imag());
        b.y1 = std::max(b.y1, p.imag());
    }
    // The margin is a share of the larger side and is added on both axes, and the shorter side is
    // raised to at least a quarter of the larger. With one root at -1 and must_include {0, 0.3,
    // -0.5, 0.5}, x spans -1 to 0.3, so span is 1.3; a margin of 0.12 adds 0.156 on every side,
    // giving x from -1.156 to 0.456 and y from -0.656 to 0.656.
    const double span = std::max({b.x1 - b.x0, b.y1 - b.y0, min_span});
    const double cx = 0.5 * (b.x0 + b.x1);
    const double cy = 0.5 * (b.y0 + b.y1);
    const double half_x = 0.5 * std::max(b.x1 - b.x0, 0.25 * span) + margin * span;
    const double half_y = 0.5 * std::max(b.y1 - b.y0, 0.25 * span) + margin * span;
    return {cx - half_x, cx + half_x, cy - half_y, cy + half_y};
}

// Binds an item position to the axis rect and its bottom and left axes. The coordinates go in
// last: a change of type converts the stored coordinates to keep the pixel position, so values set
// earlier would be altered.
void place(QCPItemPosition* position, QCPAxisRect* rect, double x, double y,
           QCPItemPosition::PositionType type_x, QCPItemPosition::PositionType type_y)
{
    position->setAxisRect(rect);
    position->setAxes(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
    position->setTypeX(type_x);
    position->setTypeY(type_y);
    position->setCoords(x, y);
}

// Creates a text clipped to the axis rect and returns it so that callers can still set its
// padding. The plot owns the item, and clearItems() deletes it at the next redraw, so the pointer
// must not be kept.
QCPItemText* add_text(QCustomPlot* plot, const QString& text, double x, double y,
                      QCPItemPosition::PositionType type, Qt::Alignment alignment,
                      const QFont& font, const QColor& colour)
{
    auto* item = new QCPItemText(plot);
    place(item->position, plot->axisRect(), x, y, type, type);
    item->setPositionAlignment(alignment);
    item->setText(text);
    item->setFont(font);
    item->setColor(colour);
    item->setClipToAxisRect(true);
    return item;
}

void add_line(QCustomPlot* plot, Complex a, Complex b, const QPen& pen)
{
    auto* line = new QCPItemLine(plot);
    place(line->start, plot->axisRect(), a.real(), a.imag(), QCPItemPosition::ptPlotCoords,
          QCPItemPosition::ptPlotCoords);
    place(line->end, plot->axisRect(), b.real(), b.imag(), QCPItemPosition::ptPlotCoords,
          QCPItemPosition::ptPlotCoords);
    line->setPen(pen);
}

// The line runs without end through a and b, so it crosses the whole plot at any zoom; add_line()
// stops at its two end points.
void add_straight_line(QCustomPlot* plot, Complex a, Complex b, const QPen& pen)
{
    auto* line = new QCPItemStraightLine(plot);
    place(line->point1, plot->axisRect(), a.real(), a.imag(), QCPItemPosition::ptPlotCoords,
          QCPItemPosition::ptPlotCoords);
    place(line->point2, plot->axisRect(), b.real(), b.imag(), QCPItemPosition::ptPlotCoords,
          QCPItemPosition::ptPlotCoords);
    line->setPen(pen);
}

// Draws all roots of one kind as a single graph of unconnected markers. A conjugate pair is stored
// as one group, so its mirror image is added here, and a multiplicity above 1 is written beside
// both members.
void add_markers(QCustomPlot* plot, const std::vector<RootGroup>& groups, RootKind kind)
{
    QVector<double> x;
    QVector<double> y;
    for (const RootGroup& g : groups) {
        x << g.value.real();
        y << g.value.imag();
        if (g.is_pair()) {
            x << g.value.real();
            y << -g.value.imag();
        }
    }
    QCPGraph* graph = plot->addGraph();
    graph->setLineStyle(QCPGraph::lsNone);
    if (kind == RootKind::pole)
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCross, QPen(pole_colour, 2.6),
                                               Qt::NoBrush, 13));
    else
        graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(zero_colour, 2.2),
                                               QBrush(Qt::white), 12));
    graph->setData(x, y);

    const QFont font = pixel_font(plot, 12, true);
    for (const RootGroup& g : groups) {
        if (g.multiplicity < 2)
            continue;
        for (double sign : {1.0, -1.0}) {
            // For a real root the second pass would put the same number on the same spot.
            if (sign < 0 && !g.is_pair())
                break;
            // Poles count above right, zeros below right: a pole and a
            // zero at the same place keep both numbers readable.
            const bool pole = kind == RootKind::pole;
            QCPItemText* label = add_text(plot, QString::number(g.multiplicity), g.value.real(),
                                          sign * g.value.imag(), QCPItemPosition::ptPlotCoords,
                                          Qt::AlignLeft | (pole ? Qt::AlignBottom : Qt::AlignTop),
                                          font, pole ? pole_colour : zero_colour);
            // The padding moves the digits off the marker, since the text is anchored at the root
            // itself.
            label->setPadding(pole ? QMargins(7, 0, 0, 6) : QMargins(7, 6, 0, 0));
        }
    }
}

// Rings a root, and its mirror image if it lies off the real axis. Callers add the ring before the
// markers, because later plottables of a layer are painted over earlier ones.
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
    // An empty text means that nothing is hovered or selected, so callers need no test of their
    // own.
    if (text.isEmpty())
        return;
    const QRect rect = plot->axisRect()->rect();
    const QPointF pixel(plot->xAxis->coordToPixel(at.real()), plot->yAxis->coordToPixel(at.imag()));
    // The box goes towards the middle of the plot. In a rect 400 px wide, a root at x = 300 lies
    // right of the centre, so the right edge of the box is placed at 284, which is 16 px to the
    // left of the root.
    const bool left = pixel.x() > rect.center().x();
    const bool above = pixel.y() > rect.center().y();
    constexpr double gap = 16.0;
    auto* box = new QCPItemText(plot);
    // Absolute pixels do not follow the axes: the position holds just for the ranges in force now.
    // The layout must therefore be settled before this call, and a zoom or an edit has to build
    // the box again.
    box->position->setType(QCPItemPosition::ptAbsolute);
    box->position->setCoords(pixel.x() + (left ? -gap : gap), pixel.y() + (above ? -gap : gap));
    box->setPositionAlignment((left ? Qt::AlignRight : Qt::AlignLeft) |
                              (above ? Qt::AlignBottom : Qt::AlignTop));
    box->setText(text);
    box->setFont(pixel_font(plot, 12));
    box->setTextAlignment(Qt::AlignLeft);
    box->setBrush(QColor(255, 255, 255, 235));
    box->setPen(QPen(QColor(160, 160, 160)));
    box->setPadding(QMargins(6, 4, 6, 4));
    // The overlay layer is painted above the markers, and without clipping a long text may run
    // past the axis rect.
    box->setLayer("overlay");
    box->setClipToAxisRect(false);
}

QString z_root_text(const RootGroup& g, RootKind kind, double sample_rate)
{
    QString text = QString(kind == RootKind::pole ? "Digital pole" : "Digital zero") +
                   (g.is_pair() ? " pair" : "");
    if (g.multiplicity > 1)
        text += QString(" ×%1").arg(g.multiplicity);
    text += ": z = " + number(g.value.real());
    if (g.is_pair())
        text += " ± j" + number(std::abs(g.value.imag()));
    // The absolute angle gives both members of a pair the same text. A full turn stands for the
    // sample rate: z = j at 8000 Hz has an angle of 1.571 rad, a quarter turn, hence 2000 Hz.
    const double angle = std::abs(std::arg(g.value));
    text += QString("\n|z| = %1, angle %2 rad = %3 Hz")
                .arg(number(std::abs(g.value)), number(angle),
                     number(angle / (2 * std::numbers::pi) * sample_rate));
    return text;
}

}  // namespace

// A plane at one scale on both axes: the box asked for is shown whole and
// centred, widened along the axis that has pixels to spare, at every layout.
class PlaneView : public QCustomPlot {
public:
    explicit PlaneView(QWidget* parent) : QCustomPlot(parent)
    {
        setBackground(Qt::white);
        setMouseTracking(true);
        setMinimumSize(200, 200);
        // The views take no focus, so that key presses reach the PoleZeroPlot around them, which
        // handles the arrows, Tab and Delete.
        setFocusPolicy(Qt::NoFocus);
        setNoAntialiasingOnDrag(false);
        setAntialiasedElements(QCP::aeAll);
        axisRect()->setupFullAxesBox(false);
        xAxis2->setVisible(false);
        yAxis2->setVisible(false);
        // Not the replot that QCustomPlot queues as it is made: a plane
        // draws when shown (see request_replot).
        QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
        // The flag must fall together with the removed event. Left set, it would make QCustomPlot
        // believe a replot is still on its way, and it would ignore later queued requests.
        mReplotQueued = false;
        stale_ = true;
    }

    // A replot soon while the plane is shown; a hidden one (its tab not
    // chosen, as at start-up) replots when it is next painted.
    void request_replot()
    {
        // Queued requests are merged by QCustomPlot, so several redraws within one event cost a
        // single replot.
        if (isVisible()) {
            replot(rpQueuedReplot);
        } else {
            stale_ = true;
        }
    }

    // Stores the box without touching the axes; the ranges follow at the next layout, through
    // settle() or a replot.
    void set_box(Box box) { box_ = box; }
    [[nodiscard]] const Box& box() const { return box_; }

    // Zooms about a point in plot coordinates; factor < 1 zooms in.
    void zoom(double factor, Complex about)
    {
        // Starts from the ranges on screen, not from box_, as they are what the user sees after
        // the widening. The point `about` keeps its place: with a range of 0 to 10, a factor of
        // 0.5 and about = 2, the new range is 1 to 6, and 2 is still a fifth of the way along.
        box_ = {about.real() + (xAxis->range().lower - about.real()) * factor,
                about.real() + (xAxis->range().upper - about.real()) * factor,
                about.imag() + (yAxis->range().lower - about.imag()) * factor,
                about.imag() + (yAxis->range().upper - about.imag()) * factor};
    }

    void set_hz_axis(bool on) { hz_axis_ = on; }

    // Lays out and sets the ranges now, so that pixel positions computed
    // before the next replot are those it will draw.
    void settle() { updateLayout(); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (stale_) {
            // Cleared before the replot, and the replot merely queues its refresh: an immediate
            // one would ask for a repaint from inside this paint event.
            stale_ = false;
            replot(rpQueuedRefresh);
        }
        QCustomPlot::paintEvent(event);
    }

    // Sizes and ranges depend on each other. The ranges need the pixel size of the axis rect, but
    // new ranges bring new tick labels, which can change the margins and so that size. The second
    // pass lays out with the new labels and fits the ranges to the resulting size.
    void updateLayout() override
    {
        QCustomPlot::updateLayout();
        apply_box();
        QCustomPlot::updateLayout();
        apply_box();
    }

private:
    void apply_box()
    {
        const QRect r = axisRect()->rect();
        // At least one pixel, so that a collapsed view does not divide by zero.
        const double w = std::max(r.width(), 1);
        const double h = std::max(r.height(), 1);
        // The axis that needs more units per pixel sets the scale for both. A box of 2 by 2 in 400
        // by 200 px needs 0.005 and 0.01 units per pixel; 0.01 wins, so y shows its 2 units
        // exactly and x is widened about its centre to 4.
        const double per_px = std::max((box_.x1 - box_.x0) / w, (box_.y1 - box_.y0) / h);
        const double cx = 0.5 * (box_.x0 + box_.x1);
        const double cy = 0.5 * (box_.y0 + box_.y1);
        xAxis->setRange(cx - 0.5 * per_px * w, cx + 0.5 * per_px * w);
        yAxis->setRange(cy - 0.5 * per_px * h, cy + 0.5 * per_px * h);
        if (hz_axis_) {
            // The right axis shows the left one divided by 2π, from rad/s to Hz, and must be set
            // after yAxis has its new range.
            const double to_hz = 1.0 / (2.0 * std::numbers::pi);
            yAxis2->setRange(yAxis->range().lower * to_hz, yAxis->range().upper * to_hz);
        }
    }

    // The box asked for. The axis ranges usually cover more than this, because apply_box() widens
    // one direction.
    Box box_;
    bool hz_axis_ = false;
    bool stale_ = false;
};

// The default value prompt: a modal dialog that returns the entered value, or nothing when it is
// cancelled or a field does not hold a finite number. It shows the size of the imaginary part, so
// a pair is edited through its upper member.
std::optional<Complex> ask_root_value(QWidget* parent, const QString& title_text, Complex current)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(title_text);
    auto* form_layout = new QFormLayout(&dialog);
    auto* re = new QLineEdit(QString::fromStdString(shortest_number(current.real())), &dialog);
    auto* im = new QLineEdit(QString::fromStdString(shortest_number(std::abs(current.imag()))),
                             &dialog);
    for (QLineEdit* edit : {re, im}) {
        auto* validator = new QDoubleValidator(edit);
        validator->setNotation(QDoubleValidator::ScientificNotation);
        // The validator and the parsing below both use the C locale, so the decimal sign is a
        // point whatever the system locale, matching the text the fields start with.
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
    }
    form_layout->addRow("Real part σ (rad/s):", re);
    form_layout->addRow("Imaginary part ω (rad/s, 0 for a real root):", im);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form_layout->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    bool ok_re = false;
    bool ok_im = false;
    const double r = QLocale::c().toDouble(re->text(), &ok_re);
    const double i = QLocale::c().toDouble(im->text(), &ok_im);
    // The validators restrict typing but do not stop the OK button, so an empty or half-typed
    // field such as "1e" can arrive here.
    if (!ok_re || !ok_im || !std::isfinite(r) || !std::isfinite(i))
        return std::nullopt;
    return Complex{r, i};
}

PoleZeroPlot::PoleZeroPlot(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    s_view_ = new PlaneView(this);
    z_view_ = new PlaneView(this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(s_view_, 3);
    layout->addWidget(z_view_, 2);

    const QFont tick_font = pixel_font(this, 12);
    const QFont label_font = pixel_font(this, 13);
    const auto title = [&](PlaneView* view, const QString& text) {
        // The title takes a new row above the axis rect and thus cell (0, 0), where draw_z_plane()
        // looks it up to change its text.
        view->plotLayout()->insertRow(0);
        view->plotLayout()->addElement(0, 0, new QCPTextElement(view, text, pixel_font(this, 14, true)));
        for (QCPAxis* axis : view->axisRect()->axes()) {
            axis->setTickLabelFont(tick_font);
            axis->setLabelFont(label_font);
            axis->grid()->setPen(QPen(QColor(225, 225, 225), 1));
            axis->grid()->setZeroLinePen(Qt::NoPen);
        }
    };
    title(s_view_, "s-plane: poles × and zeros ○ of H(s)");
    s_view_->xAxis->setLabel("σ (rad/s)");
    s_view_->yAxis->setLabel("jω (rad/s)");
    s_view_->yAxis2->setVisible(true);
    s_view_->yAxis2->setTickLabels(true);
    s_view_->yAxis2->setLabel("jω / 2π (Hz)");
    s_view_->set_hz_axis(true);
    title(z_view_, "z-plane of the digital filter");
    z_view_->xAxis->setLabel("Re z");
    z_view_->yAxis->setLabel("Im z");

    // Mouse, wheel and menu events of both views are handled in eventFilter(), where a result of
    // true keeps them from QCustomPlot's own handlers.
    s_view_->installEventFilter(this);
    z_view_->installEventFilter(this);

    prompt_ = [this](const QString& title_text, Complex current) {
        return ask_root_value(this, title_text, current);
    };
    warn_ = [this](const QString& message) { QMessageBox::warning(this, "Warning", message); };

    // Has to come last, as it redraws both views. form_ is still empty here, so the early return
    // of set_filter() does not apply.
    set_filter({{1}, {1, 1}});
}

PoleZeroPlot::~PoleZeroPlot() = default;

QSize PoleZeroPlot::sizeHint() const
{
    return {1000, 600};
}

QCustomPlot* PoleZeroPlot::s_plane() const
{
    return s_view_;
}

QCustomPlot* PoleZeroPlot::z_plane() const
{
    return z_view_;
}

void PoleZeroPlot::set_value_prompt(ValuePrompt prompt)
{
    prompt_ = std::move(prompt);
}

void PoleZeroPlot::set_warning_sink(WarningSink sink)
{
    warn_ = std::move(sink);
}

// Takes a filter from outside, drops the selection, hover and drag, and fits the view. If the
// filter cannot be put into pole-zero form, form_ stays empty, the s-plane shows a message instead
// of roots and the editing methods do nothing.
void PoleZeroPlot::set_filter(const AnalogFilter& filter)
{
    // install() has already stored the filter when a signal goes out, so a listener that hands it
    // straight back lands here, and the running drag, the selection and the zoom survive.
    if (form_ && filter == filter_)
        return;
    filter_ = filter;
    try {
        form_ = to_pole_zero(filter);
    } catch (const Error&) {
        form_.reset();
    }
    selected_.reset();
    hovered_.reset();
    drag_.reset();
    key_moving_ = false;
    fit_view();
}

// Fits both planes again, so a zoom made by the user is lost, while the selection stays.
void PoleZeroPlot::set_sampling(std::optional<int> sample_rate, double design_freq_hz)
{
    sample_rate_ = sample_rate;
    design_freq_hz_ = design_freq_hz;
    fit_view();
}

void PoleZeroPlot::fit_view()
{
    std::vector<Complex> s_points;
    if (form_) {
        s_points = all_roots(form_->num);
        const std::vector<Complex> p = all_roots(form_->den);
        s_points.insert(s_points.end(), p.begin(), p.end());
    }
    // The distance of the farthest root from the origin sets the scale. It is 0 when there are no
    // roots or all lie at the origin; 1 then keeps the box from shrinking to a point.
    double extent = 0.0;
    for (const Complex& p : s_points)
        extent = std::max(extent, std::abs(p));
    if (extent == 0.0)
        extent = 1.0;
    // The origin, and a strip of the right half-plane, always in view.
    s_view_->set_box(box_around(s_points, {0, 0.3 * extent, -0.5 * extent, 0.5 * extent}, 0.12, 1e-300));

    std::vector<Complex> z_points;
    // The same test stands before each use of bilinear_constant() in this file: a sample rate is
    // known and the design frequency lies strictly between 0 and half of it.
    if (form_ && sample_rate_ && design_freq_hz_ > 0 && design_freq_hz_ < 0.5 * *sample_rate_) {
        const DigitalRoots d = digital_roots(*form_, bilinear_constant(*sample_rate_, design_freq_hz_));
        for (const auto* list : {&d.poles, &d.zeros})
            for (const RootGroup& g : *list)
                if (std::abs(g.value) < 4.0)
                    z_points.push_back(g.value);
    }
    z_view_->set_box(box_around(z_points, {-1, 1, -1, 1}, 0.08, 2.0));
    redraw();
}

// Sets or clears the selection. A reference that does not fit the current form counts as no
// selection, so other methods may index the roots with selected_ unchecked.
void PoleZeroPlot::select(std::optional<RootRef> root)
{
    if (root && (!form_ || root->index >= form_->side(root->kind).roots.size()))
        root.reset();
    selected_ = root;
    redraw();
}

QString PoleZeroPlot::facts_text() const
{
    // The hovered root takes precedence over the selected one; draw_s_plane() makes the same
    // choice to place the box, and the two must agree.
    const std::optional<RootRef> shown = hovered_ ? hovered_ : selected_;
    if (!form_ || !shown)
        return {};
    return QString::fromStdString(
        describe_root(form_->side(shown->kind).roots[shown->index], shown->kind));
}

// The pixel of the stored member of a group, in coordinates of the s-plane view; the mirror image
// of a pair has to be worked out by the caller. form_ must be set.
QPointF PoleZeroPlot::root_pixel(RootRef root) const
{
    const Complex v = form_->side(root.kind).roots.at(root.index).value;
    return {s_view_->xAxis->coordToPixel(v.real()), s_view_->yAxis->coordToPixel(v.imag())};
}

Complex PoleZeroPlot::s_at(QPointF pixel) const
{
    return {s_view_->xAxis->pixelToCoord(pixel.x()), s_view_->yAxis->pixelToCoord(pixel.y())};
}

// Finds the root closest to the pixel within the pick radius, trying both members of a pair.
std::optional<RootRef> PoleZeroPlot::root_near(QPointF pixel) const
{
    if (!form_)
        return std::nullopt;
    std::optional<RootRef> best;
    double best_d = pick_radius_px;
    for (RootKind kind : {RootKind::pole, RootKind::zero}) {
        const auto& roots = form_->side(kind).roots;
        for (std::size_t i = 0; i < roots.size(); ++i) {
            for (double sign : {1.0, -1.0}) {
                const QPointF p(s_view_->xAxis->coordToPixel(roots[i].value.real()),
                                s_view_->yAxis->coordToPixel(sign * roots[i].value.imag()));
                const double d = std::hypot(p.x() - pixel.x(), p.y() - pixel.y());
                // On equal distance the later candidate wins, and zeros come after poles, so a
                // zero lying exactly on a pole is the one picked.
                if (d <= best_d) {
                    best_d = d;
                    best = RootRef{kind, i};
                }
            }
        }
    }
    return best;
}

std::vector<RootRef> PoleZeroPlot::tab_order() const
{
    std::vector<RootRef> order;
    if (!form_)
        return order;
    for (RootKind kind : {RootKind::pole, RootKind::zero})
        for (std::size_t i = 0; i < form_->side(kind).roots.size(); ++i)
            order.push_back({kind, i});
    return order;
}

// Makes an edited form the current state. The view is not fitted, so the plane holds still under
// the pointer during a drag. The hover is dropped because an edit can change the number and order
// of the roots.
void PoleZeroPlot::install(PoleZeroForm form, std::optional<RootRef> selected)
{
    // Must precede the move on the next line, which empties `form`.
    filter_ = to_filter(form);
    form_ = std::move(form);
    selected_ = selected;
    hovered_.reset();
    redraw();
}

void PoleZeroPlot::begin_drag(RootRef root)
{
    if (!form_ || root.index >= form_->side(root.kind).roots.size())
        return;
    // Keeps a copy of the whole form as it was at the start, together with the root's index in
    // that copy.
    drag_ = Drag{*form_, root, false};
    selected_ = root;
    hovered_.reset();
    redraw();
}

void PoleZeroPlot::drag_to(Complex to, bool leave_real_axis)
{
    if (!drag_)
        return;
    RootEdit edit;
    try {
        // Every step is worked out from the form at the start of the drag, not from the last step.
        // Rounding errors do not add up, and what one step did to the form is gone when the
        // pointer moves on. drag_->root is thus an index into the start form, while the selection
        // takes edit.root, the index in the new one.
        edit = move_root(drag_->start, drag_->root, to, leave_real_axis);
    } catch (const Error&) {
        // A single zero may not leave the axis (H would become improper).
        edit = move_root(drag_->start, drag_->root, to, false);
    }
    drag_->moved = true;
    install(std::move(edit.form), edit.root);
    emit filter_dragged(filter_);
}

void PoleZeroPlot::end_drag()
{
    if (!drag_)
        return;
    // Read before the drag is cleared. A click that did not move the root emits nothing, and
    // listeners are called when the drag is already over.
    const bool moved = drag_->moved;
    drag_.reset();
    key_moving_ = false;
    redraw();
    if (moved)
        emit filter_released(filter_);
}

// Runs a single edit such as adding or removing a root. The edit gets the form as const and
// returns a new one, so if it throws, the warning is shown, the old state stands and no signal
// goes out. On success filter_released follows directly, without filter_dragged.
void PoleZeroPlot::apply_edit(const std::function<RootEdit(const PoleZeroForm&)>& edit)
{
    if (!form_)
        return;
    try {
        RootEdit result = edit(*form_);
        const std::optional<RootRef> root =
            result.removed ? std::nullopt : std::optional<RootRef>(result.root);
        install(std::move(result.form), root);
    } catch (const Error& e) {
        if (warn_)
            warn_(QString::fromStdString(e.what()));
        return;
    }
    emit filter_released(filter_);
}

void PoleZeroPlot::add_root_at(RootKind kind, Complex value)
{
    apply_edit([&](const PoleZeroForm& form) { return add_root(form, kind, value); });
}

void PoleZeroPlot::remove_selected()
{
    if (!selected_)
        return;
    const RootRef root = *selected_;
    apply_edit([&](const PoleZeroForm& form) { return remove_root(form, root); });
}

// Needs a selection and a prompt. An empty answer, for instance from a cancelled dialog, leaves
// the filter untouched.
void PoleZeroPlot::set_selected_value()
{
    if (!selected_ || !form_ || !prompt_)
        return;
    const RootRef root = *selected_;
    const Complex current = form_->side(root.kind).roots[root.index].value;
    const std::optional<Complex> value =
        prompt_(root.kind == RootKind::pole ? "Set pole value" : "Set zero value", current);
    if (!value)
        return;
    apply_edit([&](const PoleZeroForm& form) { return set_root(form, root, *value); });
}

// Moves the selected root by whole screen pixels, with dy_px counted upwards. The first step opens
// a drag that stays open until the arrow key is released, so a held key gives many filter_dragged
// signals but one filter_released. A drag by mouse already under way is left alone.
void PoleZeroPlot::move_selected_by(int dx_px, int dy_px, bool leave_real_axis)
{
    if (!form_ || !selected_ || (drag_ && !key_moving_))
        return;
    const Complex v = form_->side(selected_->kind).roots[selected_->index].value;
    // The width and height of one pixel in plot units, so a key step looks the same at every zoom.
    const double ux = std::abs(s_view_->xAxis->pixelToCoord(1) - s_view_->xAxis->pixelToCoord(0));
    const double uy = std::abs(s_view_->yAxis->pixelToCoord(1) - s_view_->yAxis->pixelToCoord(0));
    // A real root moves vertically just when the caller allows it to leave the axis.
    if (dy_px != 0 && v.imag() == 0.0 && !leave_real_axis)
        return;
    Complex to{v.real() + dx_px * ux, v.imag() + dy_px * uy};
    // Less than half a pixel from the axis counts as on it. With 0.1 units per pixel, a pair at
    // 0.1 stepped down once could end at a tiny rounding remainder; here it becomes exactly 0, and
    // the test above then stops further steps.
    if (v.imag() != 0.0 && std::abs(to.imag()) < 0.5 * uy)
        to.imag(0.0);
    if (!key_moving_) {
        begin_drag(*selected_);
        key_moving_ = true;
    }
    // A root that is off the axis now may stay off it. Without the second condition, a real root
    // lifted with Shift would be sent back to the axis if Shift were let go before the arrow key.
    drag_to(to, leave_real_axis || v.imag() != 0.0);
}

std::unique_ptr<QMenu> PoleZeroPlot::context_menu_at(QPointF pixel)
{
    auto menu = std::make_unique<QMenu>(this);
    const std::optional<RootRef> near = root_near(pixel);
    // Away from any root the menu offers the selected one, so set and remove also work when it is
    // opened from the keyboard.
    const std::optional<RootRef> target = near ? near : selected_;
    if (form_ && target) {
        const RootGroup& g = form_->side(target->kind).roots[target->index];
        const QString what = QString(target->kind == RootKind::pole ? "pole" : "zero") +
                             (g.is_pair() ? " pair" : "");
        const RootRef root = *target;
        menu->addAction("Set " + what + " value…", this, [this, root] {
            // The actions keep their own copy of the root and select it first, since
            // set_selected_value() and remove_selected() act on the selection.
            select(root);
            set_selected_value();
        });
        menu->addAction("Remove " + what, this, [this, root] {
            select(root);
            remove_selected();
        });
        menu->addSeparator();
    }
    Complex s = s_at(pixel);
    // A click close to the real axis counts as on it. The imaginary part is then 0 and the entry
    // for adding a pair is disabled below.
    if (std::abs(pixel.y() - s_view_->yAxis->coordToPixel(0.0)) <= axis_snap_px)
        s.imag(0.0);
    const double re = s.real();
    // A click below the axis names the same pair as its mirror image above.
    const double im = std::abs(s.imag());
    for (RootKind kind : {RootKind::pole, RootKind::zero}) {
        const QString name = kind == RootKind::pole ? "pole" : "zero";
        menu->addAction(QString("Add real %1 at %2").arg(name, number(re)), this,
                        [this, kind, re] { add_root_at(kind, {re, 0.0}); });
        QAction* pair = menu->addAction(
            QString("Add %1 pair at %2 ± j%3").arg(name, number(re), number(im)), this,
            [this, kind, re, im] { add_root_at(kind, {re, im}); });
        pair->setEnabled(im > 0.0);
    }
    menu->addSeparator();
    menu->addAction("Fit view to the roots", this, [this] { fit_view(); });
    // Without a pole-zero form there is nothing to edit, so the menu as a whole is disabled but
    // still returned.
    menu->setEnabled(form_.has_value());
    return menu;
}

// Draws both planes before returning instead of queueing. It shows the items made by the last
// redraw and does not rebuild them.
void PoleZeroPlot::replot_now()
{
    s_view_->replot(QCustomPlot::rpImmediateRefresh);
    z_view_->replot(QCustomPlot::rpImmediateRefresh);
}

bool PoleZeroPlot::eventFilter(QObject* watched, QEvent* event)
{
    // Events of other objects go to the base class. For the two planes, true consumes an event and
    // false lets the view handle it as well.
    auto* view = dynamic_cast<PlaneView*>(watched);
    if (view == nullptr)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        setFocus(Qt::MouseFocusReason);
        if (view != s_view_ || mouse->button() != Qt::LeftButton)
            return false;
        const std::optional<RootRef> root = root_near(mouse->position());
        if (root) {
            // The gap from pointer to root is kept for the whole drag, so the root does not jump
            // under the pointer: grabbed 3 px to the right of its centre, it stays 3 px left of
            // the pointer.
            grab_offset_ = root_pixel(*root) - mouse->position();
            if (root_pixel(*root).y() != mouse->position().y() &&
                form_->side(root->kind).roots[root->index].is_pair()) {
                // Grabbing the lower member: the offset is to the mirror image.
                const QPointF lower(root_pixel(*root).x(),
                                    s_view_->yAxis->coordToPixel(
                                        -form_->side(root->kind).roots[root->index].value.imag()));
                // Whichever member is nearer counts as grabbed. With the lower one, the dragged
                // positions have a negative imaginary part.
                if (std::hypot(lower.x() - mouse->position().x(), lower.y() - mouse->position().y()) <
                    std::hypot(grab_offset_.x(), grab_offset_.y()))
                    grab_offset_ = lower - mouse->position();
            }
            begin_drag(*root);
            s_view_->setCursor(Qt::ClosedHandCursor);
        } else {
            select(std::nullopt);
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // While an arrow key moves the root, the mouse does not steer it; the move is then treated
        // as plain hovering.
        if (view == s_view_ && drag_ && !key_moving_) {
            const QPointF p = mouse->position() + grab_offset_;
            Complex to = s_at(p);
            // The snap is measured at the corrected root position, not at the pointer.
            if (std::abs(p.y() - s_view_->yAxis->coordToPixel(0.0)) <= axis_snap_px)
                to.imag(0.0);
            drag_to(to, mouse->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
        if (view == s_view_) {
            const std::optional<RootRef> root = root_near(mouse->position());
            s_view_->setCursor(root ? Qt::OpenHandCursor : Qt::CrossCursor);
            // Redrawing just on a change keeps ordinary mouse movement cheap, since a redraw
            // rebuilds both planes.
            if (root != hovered_) {
                hovered_ = root;
                redraw();
            }
        } else {
            QString text;
            if (form_ && sample_rate_ && design_freq_hz_ > 0 && design_freq_hz_ < 0.5 * *sample_rate_) {
                // The digital roots are not stored; they are computed anew from form_ for each
                // move over the z-plane and again in draw_z_plane().
                const DigitalRoots d =
                    digital_roots(*form_, bilinear_constant(*sample_rate_, design_freq_hz_));
                double best = pick_radius_px;
                for (RootKind kind : {RootKind::pole, RootKind::zero}) {
                    for (const RootGroup& g : kind == RootKind::pole ? d.poles : d.zeros) {
                        for (double sign : {1.0, -1.0}) {
                            const double dist = std::hypot(
                                z_view_->xAxis->coordToPixel(g.value.real()) - mouse->position().x(),
                                z_view_->yAxis->coordToPixel(sign * g.value.imag()) -
                                    mouse->position().y());
                            if (dist <= best) {
                                best = dist;
                                text = z_root_text(g, kind, *sample_rate_);
                                // Remembers the member under the pointer, so that the facts box
                                // appears beside that one and not beside its mirror image.
                                z_hover_at_ = Complex{g.value.real(), sign * g.value.imag()};
                            }
                        }
                    }
                }
            }
            if (text != z_hover_text_) {
                z_hover_text_ = text;
                redraw();
            }
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (view == s_view_ && drag_ && !key_moving_) {
            s_view_->setCursor(Qt::OpenHandCursor);
            end_drag();
            return true;
        }
        return false;
    case QEvent::MouseButtonDblClick:
        fit_view();
        return true;
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // One notch of a common wheel is 120 units. One notch forward scales by 0.85 and zooms in,
        // one back by about 1.18, and half a notch of a fine wheel by about 0.92.
        const double steps = wheel->angleDelta().y() / 120.0;
        const Complex about{view->xAxis->pixelToCoord(wheel->position().x()),
                            view->yAxis->pixelToCoord(wheel->position().y())};
        view->zoom(std::pow(0.85, steps), about);
        redraw();
        return true;
    }
    case QEvent::Resize:
        if (hovered_ || selected_ || !z_hover_text_.isEmpty())
            redraw();
        return false;
    case QEvent::Leave:
        if (hovered_ || !z_hover_text_.isEmpty()) {
            hovered_.reset();
            z_hover_text_.clear();
            redraw();
        }
        return false;
    case QEvent::ContextMenu:
        if (view == s_view_) {
            auto* context = static_cast<QContextMenuEvent*>(event);
            // The menu lives until exec() returns, and the chosen action has run by then.
            std::unique_ptr<QMenu> menu = context_menu_at(context->pos());
            menu->exec(context->globalPos());
            return true;
        }
        return false;
    default:
        return false;
    }
}

void PoleZeroPlot::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Left:
        move_selected_by(-1, 0, shift);
        break;
    case Qt::Key_Right:
        move_selected_by(1, 0, shift);
        break;
    case Qt::Key_Up:
        // Up is +1 because move_selected_by() counts upwards, against the direction of widget
        // pixels.
        move_selected_by(0, 1, shift);
        break;
    case Qt::Key_Down:
        move_selected_by(0, -1, shift);
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        remove_selected();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        set_selected_value();
        break;
    case Qt::Key_Escape:
        select(std::nullopt);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void PoleZeroPlot::keyReleaseEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up ||
                       key == Qt::Key_Down;
    // A held key sends release events of its own while repeating. Ignoring those keeps the series
    // of steps one drag, ended by the real release.
    if (arrow && !event->isAutoRepeat() && key_moving_) {
        end_drag();
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void PoleZeroPlot::contextMenuEvent(QContextMenuEvent* event)
{
    // For menu requests that reach this widget itself: opens at the selected root, or in the
    // middle of the s-plane when nothing is selected. The pixel is in view coordinates, so the
    // view also has to map it to the screen.
    const QPointF pixel = selected_ && form_ ? root_pixel(*selected_)
                                             : QPointF(s_view_->width() / 2.0, s_view_->height() / 2.0);
    std::unique_ptr<QMenu> menu = context_menu_at(pixel);
    menu->exec(s_view_->mapToGlobal(pixel.toPoint()));
    event->accept();
}

// Tab and Shift+Tab walk through the roots, poles before zeros, before the focus moves on to
// another widget.
bool PoleZeroPlot::focusNextPrevChild(bool next)
{
    const std::vector<RootRef> order = tab_order();
    if (!order.empty() && hasFocus()) {
        std::ptrdiff_t at = -1;
        if (selected_) {
            const auto it = std::find(order.begin(), order.end(), *selected_);
            at = it - order.begin();
        } else {
            // Starts just outside the list. With three roots and none selected, Tab goes from -1
            // to 0 and Shift+Tab from 3 to 2. Tab on root 2 gives 3, which is out of range, so the
            // selection is cleared and the focus moves on.
            at = next ? -1 : static_cast<std::ptrdiff_t>(order.size());
        }
        const std::ptrdiff_t to = at + (next ? 1 : -1);
        if (to >= 0 && to < static_cast<std::ptrdiff_t>(order.size())) {
            select(order[static_cast<std::size_t>(to)]);
            return true;
        }
        select(std::nullopt);
    }
    return QWidget::focusNextPrevChild(next);
}

// Must follow each change of state that shows in either plane, as the planes keep no link to the
// form.
void PoleZeroPlot::redraw()
{
    draw_s_plane();
    draw_z_plane();
}

void PoleZeroPlot::draw_s_plane()
{
    PlaneView* s = s_view_;
    // Brings the axis ranges up to date with the current box and size; the facts box and the test
    // for a visible left half-plane below read them.
    s->settle();
    s->clearItems();
    s->clearPlottables();
    QCPAxisRect* rect = s->axisRect();

    // The stable half-plane, from the left edge to sigma = 0.
    auto* stable = new QCPItemRect(s);
    // The edges mix two kinds of coordinates: left, top and bottom are fractions of the axis rect,
    // the right edge is σ = 0 in plot units. The shading thus fills the visible left side at any
    // zoom.
    place(stable->topLeft, rect, 0.0, 0.0, QCPItemPosition::ptAxisRectRatio,
          QCPItemPosition::ptAxisRectRatio);
    place(stable->bottomRight, rect, 0.0, 1.0, QCPItemPosition::ptPlotCoords,
          QCPItemPosition::ptAxisRectRatio);
    stable->setPen(Qt::NoPen);
    stable->setBrush(stable_fill);
    // Below the grid and the curves, which would otherwise be hidden by the fill.
    stable->setLayer("background");
    stable->setClipToAxisRect(true);

    QColor band = axis_colour;
    band.setAlpha(45);
    add_straight_line(s, {0, 0}, {0, 1}, QPen(band, 8));
    add_straight_line(s, {0, 0}, {0, 1}, QPen(axis_colour, 1.4));
    add_straight_line(s, {0, 0}, {1, 0}, QPen(QColor(120, 120, 120), 1));
    if (s->xAxis->range().lower < 0)
        add_text(s, "stable half-plane (σ < 0)", 0.015, 0.02, QCPItemPosition::ptAxisRectRatio,
                 Qt::AlignLeft | Qt::AlignTop, pixel_font(this, 12), axis_colour);

    if (!form_) {
        add_text(s, "H(s) cannot be shown: its denominator is zero", 0.5, 0.5,
                 QCPItemPosition::ptAxisRectRatio, Qt::AlignCenter, pixel_font(this, 13), note_colour);
        s->request_replot();
        return;
    }
    // Strictly greater than 0: a pole exactly on the jω axis does not raise the warning.
    const bool unstable = std::any_of(form_->den.roots.begin(), form_->den.roots.end(),
                                      [](const RootGroup& g) { return g.value.real() > 0.0; });
    if (unstable)
        add_text(s, "⚠ Unstable: a pole in the right half-plane", 0.015, 0.98,
                 QCPItemPosition::ptAxisRectRatio, Qt::AlignLeft | Qt::AlignBottom,
                 pixel_font(this, 13, true), pole_colour);

    if (form_->num.roots.empty() && form_->den.roots.empty())
        add_text(s, "H(s) is a constant: no poles or zeros.\nRight-click to add one.", 0.5, 0.4,
                 QCPItemPosition::ptAxisRectRatio, Qt::AlignCenter, pixel_font(this, 13), note_colour);
    // A root that is both hovered and selected gets the selection ring alone.
    if (hovered_ && hovered_ != selected_)
        add_highlight(s, form_->side(hovered_->kind).roots[hovered_->index].value, 20, 1.2);
    if (selected_)
        add_highlight(s, form_->side(selected_->kind).roots[selected_->index].value, 24, 2.0);
    // Zeros first: their circles are filled with white and would cover a pole's cross at the same
    // place if drawn after it.
    add_markers(s, form_->num.roots, RootKind::zero);
    add_markers(s, form_->den.roots, RootKind::pole);
    const std::optional<RootRef> shown = hovered_ ? hovered_ : selected_;
    if (shown)
        add_facts_box(s, facts_text(), form_->side(shown->kind).roots[shown->index].value);
    s->request_replot();
}

void PoleZeroPlot::draw_z_plane()
{
    PlaneView* z = z_view_;
    z->settle();
    z->clearItems();
    z->clearPlottables();

    // A curve and not a graph, because the circle has two y values for one x; t gives the order of
    // the points. Point 360 repeats point 0 and closes the outline, whose inside, the stable
    // region, is filled.
    auto* circle = new QCPCurve(z->xAxis, z->yAxis);
    QVector<double> t;
    QVector<double> x;
    QVector<double> y;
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

    const QFont font = pixel_font(this, 12);
    const bool sampled = sample_rate_ && design_freq_hz_ > 0 && design_freq_hz_ < 0.5 * *sample_rate_;
    // The cast gives null if the cell holds something other than a text, and the title is then
    // left as it is.
    if (auto* title = dynamic_cast<QCPTextElement*>(z->plotLayout()->element(0, 0)))
        title->setText(sample_rate_ ? QString("z-plane of the digital filter (fs = %1 Hz)")
                                          .arg(exact(*sample_rate_))
                                    : QString("z-plane of the digital filter"));
    if (!sampled) {
        add_text(z, sample_rate_ ? "The design frequency must lie between 0 and fs/2"
                                 : "Load a recording: the digital filter\nfollows its sample rate",
                 0.5, 0.4, QCPItemPosition::ptAxisRectRatio, Qt::AlignCenter, font, note_colour);
        z->request_replot();
        return;
    }
    const double fs = *sample_rate_;
    QPen nyquist_pen(QColor(106, 27, 154), 1.6, Qt::DashLine);
    // z = -1 is half a turn from 0 Hz and so stands for half the sample rate.
    add_line(z, {0, 0}, {-1, 0}, nyquist_pen);
    add_text(z, QString("fs/2 = %1 Hz").arg(exact(0.5 * fs)), -1, 0, QCPItemPosition::ptPlotCoords,
             Qt::AlignLeft | Qt::AlignTop, font, QColor(106, 27, 154))
        ->setPadding(QMargins(8, 4, 0, 0));
    add_text(z, "0 Hz", 1, 0, QCPItemPosition::ptPlotCoords, Qt::AlignRight | Qt::AlignTop, font,
             note_colour)
        ->setPadding(QMargins(0, 4, 8, 0));

    // The design frequency as an angle on the unit circle: 1000 Hz at a rate of 8000 Hz is π/4,
    // the point 0.707 + j0.707.
    const double theta = 2.0 * std::numbers::pi * design_freq_hz_ / fs;
    const Complex on_circle = std::polar(1.0, theta);
    add_line(z, {0, 0}, on_circle, QPen(highlight_colour, 1.4, Qt::DashLine));
    QCPGraph* mark = z->addGraph();
    mark->setLineStyle(QCPGraph::lsNone);
    mark->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDiamond, QPen(highlight_colour.darker(120), 1.5),
                                          QBrush(highlight_colour), 11));
    mark->setData(QVector<double>{on_circle.real()}, QVector<double>{on_circle.imag()});
    add_text(z, QString("f_d = %1 Hz").arg(exact(design_freq_hz_)), on_circle.real(), on_circle.imag(),
             QCPItemPosition::ptPlotCoords, Qt::AlignRight | Qt::AlignBottom, font,
             highlight_colour.darker(130))
        ->setPadding(QMargins(0, 0, 10, 6));

    if (form_) {
        const DigitalRoots d = digital_roots(*form_, bilinear_constant(fs, design_freq_hz_));
        // Both lists empty although H has poles is how a missing digital filter shows itself here.
        if (d.poles.empty() && d.zeros.empty() && !form_->den.roots.empty())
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
                // The bilinear transform sends infinite frequency to exactly -1, so roots there
                // say nothing about crowding. If there are no others, `crowded` stays false and
                // the note is left out.
                if (g.value == Complex{-1.0, 0.0})
                    continue;
                crowded = true;
                // One root 0.02 or more away from z = 1 is enough to suppress the note.
                all_near_one = all_near_one && std::abs(g.value - 1.0) < 0.02;
            }
        }
        if (crowded && all_near_one)
            add_text(z, "The roots crowd at z = 1 (frequencies far below fs):\nzoom in there with the wheel",
                     0.5, 0.98, QCPItemPosition::ptAxisRectRatio, Qt::AlignHCenter | Qt::AlignBottom,
                     font, note_colour);
    }
    // Reached just when the filter is sampled; the early return above leaves the box out along
    // with the roots.
    add_facts_box(z, z_hover_text_, z_hover_at_);
    z->request_replot();
}

}  // namespace sorvane
