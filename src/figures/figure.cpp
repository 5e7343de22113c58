/*
 * Shows plots that can be zoomed, panned, read out and exported. After clearing the figure, a
 * builder adds areas and curves, sets the ranges and then records a home view per area: the
 * default ranges plus the limits that zooming and panning may reach. The mouse handlers find the
 * area under the pointer through these home views, and each range change of a recorded axis comes
 * back through keep_in_limits. Readout, marker and hint live on the overlay layer, which is
 * redrawn alone as the pointer moves. A hidden figure is only marked stale and draws when it is
 * next painted.
 */
#include "figures/figure.h"

#include <QToolButton>

#include "figures/curve.h"
#include "dsp/figure_csv.h"
#include "figures/figure_export.h"
#include "figures/text_box.h"

#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QRubberBand>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace sorvane {
namespace {

// A box smaller than this many pixels either way is a click, not a zoom.
constexpr double min_box_px = 5.0;
// One notch of the wheel zooms in or out by this factor.
constexpr double wheel_step_factor = 0.85;
constexpr int hint_ms = 8000;

bool is_log(const QCPAxis* axis)
{
    return axis->scaleType() == QCPAxis::stLogarithmic;
}

// `range` moved (or, when wider, shrunk) into `limit`, in log10 on a log
// axis. Returns `range` itself when it already fits.
QCPRange clamped(QCPRange range, const QCPRange& limit, bool log)
{
    // f and g take a value to the scale on which the axis is even and back, so the arithmetic
    // below serves linear and logarithmic axes alike.
    const auto f = [log](double v) { return log ? std::log10(v) : v; };
    const auto g = [log](double v) { return log ? std::pow(10.0, v) : v; };
    // An empty limit, or one that reaches zero or below on a logarithmic axis, cannot confine
    // anything, so the range passes unchanged.
    if (!(limit.upper > limit.lower) || (log && !(limit.lower > 0.0)))
        return range;
    const double lim_lo = f(limit.lower);
    const double lim_hi = f(limit.upper);
    // Going through log10 and pow rounds a little. Without this slack a range just fitted could
    // count as outside again, and keep_in_limits would keep correcting it.
    const double tolerance = 1e-9 * (lim_hi - lim_lo);
    // A lower end at or below zero has no logarithm, so the limit's lower end takes its place. An
    // upper end like that gives a non-finite hi and falls back to the whole limit below.
    double lo = log && !(range.lower > 0.0) ? lim_lo : f(range.lower);
    double hi = f(range.upper);
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo))
        return limit;
    const double span = hi - lo;
    if (span >= lim_hi - lim_lo - tolerance)
        return range.lower == limit.lower && range.upper == limit.upper ? range : limit;
    // The range is shifted with its span kept. In a limit of 0 to 100, -10 to 30 becomes 0 to 40;
    // on a logarithmic axis limited to 1 to 1000, 0.1 to 10 keeps its two decades and becomes 1 to
    // 100.
    if (lo < lim_lo - tolerance)
        return {limit.lower, g(lim_lo + span)};
    // The same at the other end: 80 to 120 in a limit of 0 to 100 becomes 60 to 100.
    if (hi > lim_hi + tolerance)
        return {g(lim_hi - span), limit.upper};
    if (log && !(range.lower > 0.0))
        return {g(lo), range.upper};
    return range;
}

QCPRange united(const QCPRange& a, const QCPRange& b)
{
    return {std::min(a.lower, b.lower), std::max(a.upper, b.upper)};
}

QString readout_number(double value)
{
    const double magnitude = std::abs(value);
    if (magnitude != 0.0 && (magnitude < 1e-2 || magnitude >= 1e6))
        return QString::number(value, 'g', 4);
    const int decimals = magnitude >= 100 ? 1 : (magnitude >= 1 ? 2 : 4);
    return QString::number(value, 'f', decimals);
}

}  // namespace

Figure::Figure(QWidget* parent) : QCustomPlot(parent)
{
    resize(nominal_width_px, nominal_height_px);
    // A hidden widget gets its resize event only when first shown; the
    // command-line tool never shows its figures.
    setViewport(rect());
    setMinimumSize(200, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setBackground(Qt::white);
    // Dragging is QCustomPlot's; the wheel, the box and the limits are ours.
    setInteractions(QCP::iRangeDrag);
    // Each builder makes its own legends; none collects curves by itself.
    setAutoAddPlottableToLegend(false);
    // Without tracking, Qt sends move events only while a button is down, and the readout needs
    // them with none down.
    setMouseTracking(true);
    // The right button draws boxes; the menu opens on a right click without
    // a drag (mouseReleaseEvent).
    setContextMenuPolicy(Qt::PreventContextMenu);
    // Also removes the axis rect that QCustomPlot makes by itself, so has_plot_area() is false
    // until a builder adds one.
    clear_figure();
    // QCustomPlot queues a replot of the empty plot as it is made, which at
    // start-up draws every figure of the window, shown or not. A figure
    // draws when it is filled while visible, or else when first painted.
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    // The base class ignores further queued replots while this flag is set. As the queued event
    // has just been removed, a flag left true would block them.
    mReplotQueued = false;
    stale_ = true;
}

Figure::~Figure() = default;

QSize Figure::sizeHint() const
{
    return {nominal_width_px, nominal_height_px};
}

// Empties the figure for the next builder. The choice of the alternative view and the fact that
// the hint was shown outlive it, so a rebuilt figure opens in the chosen view and does not repeat
// the hint.
void Figure::clear_figure()
{
    // This deletes the readout, marker and hint along with the other items, so their pointers are
    // reset at once and the items are made anew when needed.
    clearItems();
    readout_ = nullptr;
    marker_ = nullptr;
    hint_ = nullptr;
    clearPlottables();
    plotLayout()->clear();
    // Clearing leaves empty rows and columns behind; simplify() removes them, so the next builder
    // starts from an empty grid.
    plotLayout()->simplify();
    // Home views and readout channels point at areas and curves that are now deleted, so they must
    // go with them.
    homes_.clear();
    channels_.clear();
    csv_table_ = nullptr;
    point_readout_ = nullptr;
    alternative_name_.clear();
    if (alternative_button_ != nullptr)
        alternative_button_->hide();
}

// Offers a second horizontal range on a checkable button. Call it after the home views are
// recorded: if the user chose this view before a rebuild, it is applied here through reset_view,
// which goes through those views.
void Figure::set_alternative_view(const QString& name, const QCPRange& x)
{
    alternative_name_ = name;
    alternative_x_ = x;
    if (alternative_button_ == nullptr) {
        alternative_button_ = new QToolButton(this);
        alternative_button_->setObjectName(QStringLiteral("alternative_view_button"));
        alternative_button_->setCheckable(true);
        alternative_button_->setAutoRaise(false);
        // clicked comes from the user's click and not from setChecked, so the setChecked calls in
        // this class do not lead back here.
        connect(alternative_button_, &QToolButton::clicked, this, [this](bool on) { choose_alternative_view(on); });
    }
    alternative_button_->setText(name);
    alternative_button_->setToolTip(QStringLiteral("Show the frequencies where H acts (a decade below its lowest "
                                                   "pole, zero or feature, up to fs/2); click again for the full range"));
    alternative_button_->setChecked(alternative_chosen_);
    // The button is placed by its right edge, so its width must be settled before
    // place_alternative_button reads it.
    alternative_button_->adjustSize();
    place_alternative_button();
    alternative_button_->show();
    if (alternative_chosen_)
        reset_view();
}

// Both the button and the context menu end here, which keeps the flag and the button's checked
// state in step. The flag is set before reset_view, which reads it to pick the horizontal range.
void Figure::choose_alternative_view(bool chosen)
{
    alternative_chosen_ = chosen;
    if (alternative_button_ != nullptr)
        alternative_button_->setChecked(chosen);
    reset_view();
    replot();
}

void Figure::place_alternative_button()
{
    if (alternative_button_ != nullptr)
        alternative_button_->move(width() - alternative_button_->width() - 4, 4);
}

bool Figure::has_plot_area() const
{
    return axisRectCount() > 0;
}

// Takes the area's present ranges as the default view and starts the limits from them, then widens
// the limits to the data of each curve. An area without curves is thus limited to what it shows
// now.
Figure::HomeView Figure::home_for(QCPAxisRect* area) const
{
    QCPAxis* x = area->axis(QCPAxis::atBottom);
    QCPAxis* y = area->axis(QCPAxis::atLeft);
    HomeView home{area, x->range(), y->range(), x->range(), y->range()};
    // On a logarithmic axis only positive keys count. A limit reaching zero would make clamped()
    // give up confining the axis.
    const QCP::SignDomain domain = is_log(x) ? QCP::sdPositive : QCP::sdBoth;
    for (QCPAbstractPlottable* plottable : area->plottables()) {
        bool found = false;
        const QCPRange keys = plottable->getKeyRange(found, domain);
        if (found)
            home.x_limit = united(home.x_limit, keys);
        const QCPRange values = plottable->getValueRange(found);
        if (found)
            home.y_limit = united(home.y_limit, values);
    }
    return home;
}

// Meant to run once per area, after its curves and ranges are set, because each call connects the
// axes again. update_home_view is the way to renew a recorded area.
void Figure::add_home_view(QCPAxisRect* area)
{
    const HomeView home = home_for(area);
    QCPAxis* x = area->axis(QCPAxis::atBottom);
    QCPAxis* y = area->axis(QCPAxis::atLeft);
    homes_.push_back(home);
    for (QCPAxis* axis : {x, y})
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this, axis] { keep_in_limits(axis); });
}

void Figure::update_home_view(QCPAxisRect* area)
{
    const auto old = std::find_if(homes_.begin(), homes_.end(),
                                  [area](const HomeView& home) { return home.area == area; });
    // A recorded area is replaced in place: its axes are already connected, and current_view and
    // restore_view match areas by their position in homes_.
    if (old == homes_.end()) {
        add_home_view(area);
        return;
    }
    *old = home_for(area);
}

// Each axis sets the other. The exchange ends because setRange emits nothing when the range is
// already the same.
void Figure::link_x_axes(QCPAxisRect* a, QCPAxisRect* b)
{
    QCPAxis* xa = a->axis(QCPAxis::atBottom);
    QCPAxis* xb = b->axis(QCPAxis::atBottom);
    connect(xa, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), xb,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    connect(xb, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), xa,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
}

const Figure::HomeView* Figure::home_of(const QCPAxis* axis) const
{
    for (const HomeView& home : homes_)
        if (home.area->axis(QCPAxis::atBottom) == axis || home.area->axis(QCPAxis::atLeft) == axis)
            return &home;
    return nullptr;
}

// Runs after each range change of a recorded axis, whether it came from a drag, a zoom or code.
// Correcting the range emits rangeChanged and enters here again; that pass finds the range fitting
// and stops, which is why setRange is called only on a difference.
void Figure::keep_in_limits(QCPAxis* axis)
{
    const HomeView* home = home_of(axis);
    if (home == nullptr)
        return;
    const bool horizontal = axis == home->area->axis(QCPAxis::atBottom);
    const QCPRange limit = horizontal ? home->x_limit : home->y_limit;
    const QCPRange range = axis->range();
    const QCPRange fit = clamped(range, limit, is_log(axis));
    if (fit.lower != range.lower || fit.upper != range.upper)
        axis->setRange(fit);
}

void Figure::set_readout(const QString& x_name, const QString& x_unit,
                         std::vector<ReadoutChannel> channels)
{
    readout_x_name_ = x_name;
    readout_x_unit_ = x_unit;
    channels_ = std::move(channels);
}

// The function is stored and not called here; csv_table() calls it anew for each export, so a
// large table need not be built along with the figure.
void Figure::set_csv_table(std::function<std::vector<CsvColumn>()> table)
{
    csv_table_ = std::move(table);
}

std::vector<CsvColumn> Figure::csv_table() const
{
    return csv_table_ ? csv_table_() : std::vector<CsvColumn>{};
}

// Sets the ranges without drawing, so callers replot afterwards. The alternative view replaces the
// horizontal range alone; the vertical one goes to its default either way.
void Figure::reset_view()
{
    const bool alternative = alternative_chosen_ && has_alternative_view();
    for (const HomeView& home : homes_) {
        home.area->axis(QCPAxis::atBottom)->setRange(alternative ? alternative_x_ : home.x);
        home.area->axis(QCPAxis::atLeft)->setRange(home.y);
    }
}

Figure::View Figure::current_view() const
{
    View view;
    for (const HomeView& home : homes_) {
        view.x.push_back(home.area->axis(QCPAxis::atBottom)->range());
        view.y.push_back(home.area->axis(QCPAxis::atLeft)->range());
    }
    return view;
}

void Figure::restore_view(const View& view)
{
    // Areas are matched by position, so a view taken from a figure with more or fewer areas
    // restores those both have. current_view fills x and y together, so checking the length of x
    // covers both.
    for (std::size_t i = 0; i < homes_.size() && i < view.x.size(); ++i) {
        homes_[i].area->axis(QCPAxis::atBottom)->setRange(view.x[i]);
        homes_[i].area->axis(QCPAxis::atLeft)->setRange(view.y[i]);
    }
}

void Figure::refresh()
{
    if (isVisible()) {
        stale_ = false;
        replot();
    } else {
        stale_ = true;
    }
}

// A figure resized while hidden (every tab but the shown one, when the
// window is laid out) only takes its new size; it draws when it is painted.
void Figure::resizeEvent(QResizeEvent* event)
{
    place_alternative_button();
    if (isVisible()) {
        stale_ = false;   // the replot is now
        QCustomPlot::resizeEvent(event);
        return;
    }
    // The base class would replot here. Setting the viewport alone keeps the layout size right and
    // leaves the drawing to paintEvent.
    setViewport(rect());
    stale_ = true;
}

void Figure::paintEvent(QPaintEvent* event)
{
    if (stale_) {
        stale_ = false;
        // Draws into the buffers at once but only queues the widget's update, as an immediate
        // repaint from within a paint event would be recursive.
        replot(rpQueuedRefresh);
    }
    QCustomPlot::paintEvent(event);
}

// With `outer` the axis margins belong to the area too, which lets the wheel act over an axis;
// without it only the inner plot rectangle counts.
const Figure::HomeView* Figure::home_at(const QPointF& pos, bool outer) const
{
    for (const HomeView& home : homes_) {
        const QRect r = outer ? home.area->outerRect() : home.area->rect();
        if (r.contains(pos.toPoint()))
            return &home;
    }
    return nullptr;
}

// Builds the readout text in two passes: the curves of the pointed area choose the data point to
// snap to, then each channel is read at that key. A custom point_readout_ takes the place of both.
// An empty result means there is nothing to show.
QString Figure::readout_at(const QPointF& pos) const
{
    const HomeView* home = home_at(pos, false);
    if (home == nullptr)
        return {};
    const double x = home->area->axis(QCPAxis::atBottom)->pixelToCoord(pos.x());
    if (point_readout_)
        return point_readout_(home->area, x, home->area->axis(QCPAxis::atLeft)->pixelToCoord(pos.y()));
    // The curve of this area whose value at x lies nearest the pointer.
    double best_distance = std::numeric_limits<double>::infinity();
    double snapped = x;
    for (const ReadoutChannel& channel : channels_) {
        if (channel.curve->keyAxis()->axisRect() != home->area)
            continue;
        double key = 0.0;
        double value = 0.0;
        if (!channel.curve->nearest_point(x, key, value))
            continue;
        // Distance is measured in pixels, so curves on differently scaled value axes compare
        // fairly.
        const double distance = std::abs(channel.curve->valueAxis()->coordToPixel(value) - pos.y());
        if (distance < best_distance) {
            best_distance = distance;
            snapped = key;
        }
    }
    if (!std::isfinite(best_distance))
        return {};
    QString text = QStringLiteral("%1 = %2 %3").arg(readout_x_name_, readout_number(snapped),
                                                   readout_x_unit_).trimmed();
    // Here the channels of other areas take part too, so pointing at one area also reads the
    // others at the same key. No space is put before a channel's unit, so the unit string has to
    // bring its own.
    for (const ReadoutChannel& channel : channels_) {
        double key = 0.0;
        double value = 0.0;
        const bool found = channel.curve->nearest_point(snapped, key, value);
        text += QStringLiteral("   %1: %2%3").arg(channel.name,
                                                   found ? readout_number(value)
                                                         : QStringLiteral("–"),
                                                   found ? channel.unit : QString());
    }
    return text;
}

QCPItemText* Figure::make_label(Qt::Alignment alignment)
{
    auto* label = new QCPItemText(this);
    label->setLayer(QStringLiteral("overlay"));
    // The labels sit at the lower edge of the widget, outside the plot areas, where clipping to an
    // axis rect would cut them off.
    label->setClipToAxisRect(false);
    label->position->setType(QCPItemPosition::ptAbsolute);
    label->setPositionAlignment(alignment);
    label->setPadding(QMargins(4, 2, 4, 2));
    label->setBrush(QColor(255, 255, 255, 230));
    label->setPen(QPen(QColor(120, 120, 120)));
    QFont font = this->font();
    font.setPixelSize(figure_font_px(9));
    label->setFont(font);
    return label;
}

void Figure::show_readout(const QPointF& pos)
{
    const QString text = readout_at(pos);
    if (text.isEmpty()) {
        hide_readout();
        return;
    }
    if (readout_ == nullptr)
        readout_ = make_label(Qt::AlignRight | Qt::AlignBottom);
    // The lower right corner lies below the plot areas, beside the centred
    // axis label: it hides no title, legend or curve.
    readout_->position->setCoords(width() - 4, height() - 2);
    readout_->setText(text);
    readout_->setVisible(readout_enabled_);

    // The marker on the snapped point of the nearest curve.
    const HomeView* home = home_at(pos, false);
    // A non-empty text means that readout_at found an area at this position, or returned before
    // using one, so home is not null here.
    const double x = home->area->axis(QCPAxis::atBottom)->pixelToCoord(pos.x());
    Curve* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    double mark_key = 0.0;
    double mark_value = 0.0;
    for (const ReadoutChannel& channel : channels_) {
        double key = 0.0;
        double value = 0.0;
        if (channel.curve->keyAxis()->axisRect() != home->area
            || !channel.curve->nearest_point(x, key, value))
            continue;
        const double d = std::abs(channel.curve->valueAxis()->coordToPixel(value) - pos.y());
        if (d < best) {
            best = d;
            nearest = channel.curve;
            mark_key = key;
            mark_value = value;
        }
    }
    if (nearest != nullptr) {
        if (marker_ == nullptr) {
            marker_ = new QCPItemTracer(this);
            marker_->setLayer(QStringLiteral("overlay"));
            marker_->setStyle(QCPItemTracer::tsCircle);
            marker_->setSize(9);
        }
        marker_->setGraph(nullptr);
        marker_->position->setType(QCPItemPosition::ptPlotCoords);
        // The nearest curve may lie in another area than last time, so axes and clipping are set
        // at each move, before the coordinates that refer to them.
        marker_->position->setAxes(nearest->keyAxis(), nearest->valueAxis());
        marker_->setClipAxisRect(home->area);
        marker_->setPen(QPen(nearest->pen().color(), 2));
        marker_->position->setCoords(mark_key, mark_value);
        marker_->setVisible(readout_enabled_);
    }
    // Redraws the overlay alone, so following the pointer does not redraw the curves.
    layer(QStringLiteral("overlay"))->replot();
}

void Figure::hide_readout()
{
    bool changed = false;
    if (readout_ != nullptr && readout_->visible()) {
        readout_->setVisible(false);
        changed = true;
    }
    if (marker_ != nullptr && marker_->visible()) {
        marker_->setVisible(false);
        changed = true;
    }
    if (changed)
        layer(QStringLiteral("overlay"))->replot();
}

// Switching off hides the items but does not redraw, so the change shows with the next replot.
// Switching on sets only the flag; the readout returns with the next show_readout.
void Figure::set_readout_enabled(bool enabled)
{
    readout_enabled_ = enabled;
    if (!enabled) {
        for (QCPAbstractItem* item : {static_cast<QCPAbstractItem*>(readout_),
                                      static_cast<QCPAbstractItem*>(marker_),
                                      static_cast<QCPAbstractItem*>(hint_)})
            if (item != nullptr)
                item->setVisible(false);
    }
}

QString Figure::steering_hint()
{
    return QStringLiteral("Wheel: zoom across (over the left axis or with Ctrl: up and down) · "
                          "drag: pan · right-drag: zoom to a box · double-click: reset · "
                          "right-click: export");
}

// Stays true after the hint has gone, as it tells whether the hint was ever shown and not whether
// it is visible now.
bool Figure::hint_shown() const
{
    return hint_done_;
}

void Figure::show_hint()
{
    if (hint_done_ || !has_plot_area())
        return;
    hint_done_ = true;
    hint_ = make_label(Qt::AlignLeft | Qt::AlignBottom);
    hint_->setBrush(QColor(255, 255, 224, 240));
    hint_->position->setCoords(4, height() - 2);
    hint_->setText(steering_hint());
    hint_->setVisible(readout_enabled_);
    layer(QStringLiteral("overlay"))->replot();
    // With this figure as context the timer dies with it. If the figure was cleared meanwhile,
    // hint_ is null or hidden items stay so, and hide_hint does nothing.
    QTimer::singleShot(hint_ms, this, [this] { hide_hint(); });
}

void Figure::hide_hint()
{
    if (hint_ != nullptr && hint_->visible()) {
        hint_->setVisible(false);
        layer(QStringLiteral("overlay"))->replot();
    }
}

void Figure::zoom_at(const QPointF& pos, double factor, Qt::Orientation orientation)
{
    const HomeView* home = home_at(pos, true);
    if (home == nullptr || !(factor > 0.0))
        return;
    const bool horizontal = orientation == Qt::Horizontal;
    QCPAxis* axis = home->area->axis(horizontal ? QCPAxis::atBottom : QCPAxis::atLeft);
    // Over the axis margins the pointer's own coordinate may lie outside the
    // area; the zoom then centres on the nearest edge.
    const QRect r = home->area->rect();
    const double pixel = horizontal ? std::clamp(pos.x(), double(r.left()), double(r.right()))
                                    : std::clamp(pos.y(), double(r.top()), double(r.bottom()));
    // The value under the pointer stays in place: 0 to 100 scaled by 0.85 about 25 becomes 3.75 to
    // 88.75. keep_in_limits then corrects what reaches beyond the limits.
    axis->scaleRange(factor, axis->pixelToCoord(pixel));
    replot(rpQueuedReplot);
}

void Figure::zoom_to_box(const QPointF& from, const QPointF& to)
{
    const HomeView* home = home_at(from, false);
    if (home == nullptr)
        return;
    const QRect r = home->area->rect();
    const auto inside = [&r](const QPointF& p) {
        return QPointF(std::clamp(p.x(), double(r.left()), double(r.right())),
                       std::clamp(p.y(), double(r.top()), double(r.bottom())));
    };
    const QPointF a = inside(from);
    const QPointF b = inside(to);
    // Checked after clipping, so a long drag that leaves only a sliver inside the area does not
    // zoom.
    if (std::abs(a.x() - b.x()) < min_box_px || std::abs(a.y() - b.y()) < min_box_px)
        return;
    QCPAxis* x = home->area->axis(QCPAxis::atBottom);
    QCPAxis* y = home->area->axis(QCPAxis::atLeft);
    const double x0 = x->pixelToCoord(a.x());
    const double x1 = x->pixelToCoord(b.x());
    const double y0 = y->pixelToCoord(a.y());
    const double y1 = y->pixelToCoord(b.y());
    // The box may be drawn in any direction, and pixel rows count downwards while values rise, so
    // the ends are sorted here.
    x->setRange(std::min(x0, x1), std::max(x0, x1));
    y->setRange(std::min(y0, y1), std::max(y0, y1));
    replot(rpQueuedReplot);
}

void Figure::wheelEvent(QWheelEvent* event)
{
    const QPointF pos = event->position();
    const HomeView* home = home_at(pos, true);
    if (home == nullptr) {
        // An ignored event goes on to the parent widget, which can scroll with it.
        event->ignore();
        return;
    }
    hide_hint();
    const QRect r = home->area->rect();
    const bool over_left_axis = pos.x() < r.left();
    const bool vertical = over_left_axis
                          || (r.contains(pos.toPoint())
                              && event->modifiers().testFlag(Qt::ControlModifier));
    // Qt reports 120 units per wheel notch. Two notches forward give 0.85 squared, about 0.72; one
    // back gives 1 / 0.85, about 1.18; finer touchpad steps give fractions.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0.0)
        zoom_at(pos, std::pow(wheel_step_factor, steps), vertical ? Qt::Vertical : Qt::Horizontal);
    event->accept();
}

void Figure::mousePressEvent(QMouseEvent* event)
{
    hide_hint();
    if (event->button() == Qt::RightButton && home_at(event->position(), false) != nullptr) {
        box_from_ = event->position();
        box_active_ = true;
        event->accept();
        return;
    }
    // A right press outside the plot areas starts no box, but its position is kept because the
    // release handler measures from it before opening the menu.
    if (event->button() == Qt::RightButton && host_ != nullptr) {
        box_active_ = false;
        box_from_ = event->position();
        event->accept();
        return;
    }
    hide_readout();
    QCustomPlot::mousePressEvent(event);
}

void Figure::mouseMoveEvent(QMouseEvent* event)
{
    if (box_active_ && event->buttons().testFlag(Qt::RightButton)) {
        if (band_ == nullptr)
            band_ = new QRubberBand(QRubberBand::Rectangle, this);
        band_->setGeometry(QRectF(box_from_, event->position()).normalized().toRect());
        band_->show();
        // The readout follows the pointer while the box is drawn.
        show_readout(event->position());
        event->accept();
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
    // While a button is held the base class is panning, so the readout waits for the release.
    if (event->buttons() == Qt::NoButton)
        show_readout(event->position());
}

void Figure::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QCustomPlot::mouseReleaseEvent(event);
        // After a pan the readout shows the point now under the pointer.
        if (event->buttons() == Qt::NoButton)
            show_readout(event->position());
        return;
    }
    if (band_ != nullptr)
        band_->hide();
    const QPointF to = event->position();
    // Both sides must reach the minimum. A drag of 200 by 3 pixels therefore counts as a click and
    // opens the menu.
    const bool dragged = std::abs(to.x() - box_from_.x()) >= min_box_px
                         && std::abs(to.y() - box_from_.y()) >= min_box_px;
    if (box_active_ && dragged) {
        zoom_to_box(box_from_, to);
        show_readout(to);
    } else if (host_ != nullptr) {
        QMenu* menu = make_context_menu(this);
        // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(event->globalPosition().toPoint());
    }
    box_active_ = false;
    event->accept();
}

void Figure::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!has_plot_area()) {
        QCustomPlot::mouseDoubleClickEvent(event);
        return;
    }
    hide_hint();
    reset_view();
    replot();
    event->accept();
}

void Figure::enterEvent(QEnterEvent* event)
{
    QCustomPlot::enterEvent(event);
    show_hint();
}

void Figure::leaveEvent(QEvent* event)
{
    QCustomPlot::leaveEvent(event);
    hide_readout();
}

// Without a host the right click opens no menu and both exports return without doing anything.
void Figure::set_menu_host(FigureMenuHost* host)
{
    host_ = host;
}

// Builds the menu from the figure's present state, so it is made anew for each click. The entries
// act on this figure, while the parent owns the menu.
QMenu* Figure::make_context_menu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* csv = menu->addAction(QStringLiteral("Export data as CSV…"));
    QAction* png = menu->addAction(QStringLiteral("Save this view…"));
    menu->addSeparator();
    QAction* reset = menu->addAction(QStringLiteral("Reset view"));
    if (has_alternative_view()) {
        QAction* alternative = menu->addAction(alternative_name_);
        alternative->setCheckable(true);
        alternative->setChecked(alternative_chosen_);
        connect(alternative, &QAction::triggered, this, [this](bool on) { choose_alternative_view(on); });
    }
    csv->setEnabled(has_csv_table());
    png->setEnabled(has_plot_area());
    reset->setEnabled(has_plot_area());
    connect(csv, &QAction::triggered, this, [this] { export_csv_interactively(); });
    connect(png, &QAction::triggered, this, [this] { save_view_interactively(); });
    connect(reset, &QAction::triggered, this, [this] {
        reset_view();
        replot();
    });
    return menu;
}

namespace {

std::filesystem::path local_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace

void Figure::export_csv_interactively()
{
    if (host_ == nullptr || !has_csv_table())
        return;
    const QString path = host_->save_path(QStringLiteral("Export Data as CSV"),
                                          QStringLiteral("csv"),
                                          {QStringLiteral("CSV files (*.csv)")});
    if (path.isEmpty())
        return;
    // Covers building the table as well as writing it. A failure ends in a message from the host
    // instead of an exception leaving a Qt signal handler.
    try {
        write_csv_file(local_path(path), csv_table());
    } catch (const std::exception& e) {
        host_->report_error(QStringLiteral("Could not export data: ") + QString::fromUtf8(e.what()));
    }
}

void Figure::save_view_interactively()
{
    if (host_ == nullptr || !has_plot_area())
        return;
    const QString path = host_->save_path(QStringLiteral("Save This View"), QStringLiteral("png"),
                                          {QStringLiteral("PNG images (*.png)")});
    if (path.isEmpty())
        return;
    try {
        // Passes FigureView::shown with the live figure. As in the CSV export, an empty path has
        // already ended the call without a message, and a failure is reported through the host.
        export_png(*this, local_path(path), FigureView::shown);
    } catch (const std::exception& e) {
        host_->report_error(QStringLiteral("Could not save the plot: ")
                            + QString::fromUtf8(e.what()));
    }
}

}  // namespace sorvane
