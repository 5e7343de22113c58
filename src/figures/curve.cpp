/*
 * Plots a curve from either evenly spaced samples or explicit points, choosing a cheap way to
 * paint according to style, density and opacity. The two data forms exclude each other, and
 * whether even_y_ is set decides which one each method reads. Drawing reduces even samples to the
 * pixel columns in view, maps the points to device pixels with NaN marking gaps, and paints them
 * as dots, dashes, a filled band or separate segments. The setters for data also drop the cached
 * value range, which is computed again when next asked for.
 */
#include "figures/curve.h"

#include "dsp/curve_reduction.h"
#include "dsp/pixel_rects.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane {

Curve::Curve(QCPAxis* key_axis, QCPAxis* value_axis) : QCPAbstractPlottable(key_axis, value_axis)
{
    setSelectable(QCP::stNone);
}

void Curve::set_even_data(SampleBuffer y, double x0, double dx)
{
    even_y_ = std::move(y);
    // Built from the samples just stored, so the two must be replaced together; reduction and
    // value range both read the index.
    index_ = curve_index(even_y_);
    x0_ = x0;
    dx_ = dx;
    x_.clear();
    y_.clear();
    value_range_known_ = false;
}

void Curve::set_points(std::vector<double> x, std::vector<double> y)
{
    even_y_.reset();
    index_.reset();
    x_ = std::move(x);
    y_ = std::move(y);
    // Makes both arrays equally long, which the loops over them rely on. Missing values become NaN
    // and show as gaps; surplus ones are cut off.
    y_.resize(x_.size(), std::nan(""));
    value_range_known_ = false;
}

void Curve::set_line(const QColor& colour, double width_px, double opacity)
{
    colour_ = colour;
    width_px_ = width_px;
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    QColor shown = colour;
    // The alpha is only in the pen handed to the base class. draw() keeps colour and opacity
    // apart, so that overlapping strokes can be painted opaque and blended once.
    shown.setAlphaF(static_cast<float>(opacity_));
    setPen(QPen(shown, width_px));
}

QPen Curve::opaque_pen() const
{
    QPen pen(colour_, width_px_);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (style_ == Style::dashed)
        pen.setDashPattern({3.0, 2.0});
    return pen;
}

void Curve::set_style(Style style)
{
    style_ = style;
}

void Curve::set_value_offset(double offset)
{
    offset_ = offset;
}

bool Curve::has_data() const
{
    return even_y_ ? !even_y_->empty() : !x_.empty();
}

bool Curve::nearest_point(double x, double& key, double& value) const
{
    QCPAxis* key_axis = mKeyAxis.data();
    const bool log_keys = key_axis != nullptr && key_axis->scaleType() == QCPAxis::stLogarithmic;
    if (even_y_) {
        const std::size_t n = even_y_->size();
        // An infinite or NaN x is refused here, since it could not be turned into an index.
        if (n == 0 || !std::isfinite(x))
            return false;
        // With x0 = 0 and dx = 0.5, x = 1.3 gives 2.6, rounded to sample 3 at key 1.5. Clamping
        // comes before the cast, because converting a negative double to an unsigned type is
        // undefined.
        const double pos = std::round((x - x0_) / dx_);
        std::size_t k = static_cast<std::size_t>(std::clamp(pos, 0.0, static_cast<double>(n - 1)));
        // A key of 0 has no place on a logarithmic axis, so the first sample of data starting at 0
        // gives way to the next.
        if (log_keys && x0_ + static_cast<double>(k) * dx_ <= 0.0 && k + 1 < n)
            ++k;
        key = x0_ + static_cast<double>(k) * dx_;
        value = static_cast<double>((*even_y_)[k]) + offset_;
        // key and value are already written when a gap makes this false, so callers must go by the
        // result.
        return std::isfinite(value);
    }
    // Points are sorted by key (all figures draw them so); the nearest is
    // found by bisection, in log10 of the key on a log axis.
    const auto it = std::lower_bound(x_.begin(), x_.end(), x);
    // The size of x_ stands for no candidate found.
    std::size_t best = x_.size();
    double best_distance = std::numeric_limits<double>::infinity();
    const auto consider = [&](std::size_t i) {
        if (i >= x_.size() || !std::isfinite(y_[i]))
            return;
        // On a log axis distance is a ratio. For x = 10, the key 50 is at 0.70 and the key 1 at
        // 1.0, so 50 is nearer although it is 40 away and not 9.
        const double d = log_keys && x > 0 && x_[i] > 0 ? std::abs(std::log10(x_[i] / x))
                                                        : std::abs(x_[i] - x);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    };
    const auto at = static_cast<std::size_t>(it - x_.begin());
    // Looks at two points on each side of the insertion place, so that a single gap next to x does
    // not hide the finite point behind it. If all of them are gaps, no point is reported.
    for (std::size_t i = at > 2 ? at - 2 : 0; i < std::min(x_.size(), at + 2); ++i)
        consider(i);
    if (best == x_.size())
        return false;
    key = x_[best];
    value = y_[best] + offset_;
    return true;
}

double Curve::selectTest(const QPointF&, bool, QVariant*) const
{
    // A negative distance tells QCustomPlot that the curve was not hit.
    return -1.0;
}

QCPRange Curve::getKeyRange(bool& found_range, QCP::SignDomain in_sign_domain) const
{
    found_range = false;
    if (even_y_) {
        if (even_y_->empty())
            return {};
        const double last = x0_ + static_cast<double>(even_y_->size() - 1) * dx_;
        double first = x0_;
        // Moves to the first sample above 0. For x0 = -1 and dx = 0.5, floor(2 + 1) = 3 steps lead
        // to 0.5; for x0 = 0 it is one step, to dx.
        if (in_sign_domain == QCP::sdPositive && first <= 0.0)
            first = x0_ + std::floor(-x0_ / dx_ + 1.0) * dx_;
        // No sample lies above 0, so a logarithmic axis has nothing to fit.
        if (in_sign_domain == QCP::sdPositive && first > last)
            return {};
        found_range = true;
        return {first, last};
    }
    QCPRange range;
    for (const double x : x_) {
        if (!std::isfinite(x) || (in_sign_domain == QCP::sdPositive && x <= 0)
            || (in_sign_domain == QCP::sdNegative && x >= 0))
            continue;
        if (!found_range) {
            range = {x, x};
            found_range = true;
        }
        range.expand(x);
    }
    return range;
}

QCPRange Curve::getValueRange(bool& found_range, QCP::SignDomain, const QCPRange&) const
{
    // The whole data, also outside the visible keys, like the automatic
    // ranges of the figures expect. Computed once per data set.
    if (!value_range_known_) {
        ValueRange r;
        // The index already holds the finite range, which saves a pass over all samples.
        if (index_) {
            const FiniteRange& f = index_->finite_range();
            r = {static_cast<double>(f.lo), static_cast<double>(f.hi), f.found};
        } else if (even_y_) {
            r = finite_range(*even_y_);
        } else {
            for (const double y : y_) {
                if (!std::isfinite(y))
                    continue;
                r.lo = r.found ? std::min(r.lo, y) : y;
                r.hi = r.found ? std::max(r.hi, y) : y;
                r.found = true;
            }
        }
        value_range_ = {r.lo, r.hi};
        value_range_found_ = r.found;
        value_range_known_ = true;
    }
    found_range = value_range_found_;
    // The offset is added on the way out and not stored in the cache, so changing it needs no new
    // scan.
    return {value_range_.lower + offset_, value_range_.upper + offset_};
}

namespace {

// Device-pixel columns covered by a dense curve: for each column the topmost
// and bottommost device y that the curve's segments reach inside it.
struct Band {
    std::vector<double> top;
    std::vector<double> bottom;
};

void extend(Band& band, long column, double y_a, double y_b)
{
    // Parts left or right of the visible columns are dropped here.
    if (column < 0 || column >= static_cast<long>(band.top.size()))
        return;
    const auto c = static_cast<std::size_t>(column);
    band.top[c] = std::min({band.top[c], y_a, y_b});
    band.bottom[c] = std::max({band.bottom[c], y_a, y_b});
}

// Adds the segment a-b (device pixels, x relative to the band's left edge).
void add_segment(Band& band, QPointF a, QPointF b)
{
    // Ordering by x lets the column loop run in one direction.
    if (a.x() > b.x())
        std::swap(a, b);
    const long first = static_cast<long>(std::floor(a.x()));
    const long last = static_cast<long>(std::floor(b.x()));
    // Covers vertical segments as well, for which the slope below would divide by zero.
    if (first == last) {
        extend(band, first, a.y(), b.y());
        return;
    }
    const double slope = (b.y() - a.y()) / (b.x() - a.x());
    // Limiting the loop to existing columns keeps a segment that reaches far outside the view from
    // costing a step per column out there.
    const long from = std::max(first, 0L);
    const long to = std::min(last, static_cast<long>(band.top.size()) - 1);
    for (long c = from; c <= to; ++c) {
        // Only the part of the segment inside the column counts. From (1.5, 0) to (3.5, 4) the
        // slope is 2, so column 1 gets y 0 to 1, column 2 gets 1 to 3 and column 3 gets 3 to 4.
        const double x0 = std::max(a.x(), static_cast<double>(c));
        const double x1 = std::min(b.x(), static_cast<double>(c + 1));
        extend(band, c, a.y() + (x0 - a.x()) * slope, a.y() + (x1 - a.x()) * slope);
    }
}

// A dense curve as one filled rectangle per device column, widened by half
// the pen width on every side. Equivalent at pixel level to stroking the
// zigzag through the column minima and maxima, and orders of magnitude
// cheaper than stroking it with antialiasing and round joins.
void paint_band(QPainter& painter, const std::vector<QPointF>& device_points, int width,
                int height, double pen_width, const QColor& colour)
{
    Band band{std::vector<double>(static_cast<std::size_t>(width),
                                  std::numeric_limits<double>::infinity()),
              std::vector<double>(static_cast<std::size_t>(width),
                                  -std::numeric_limits<double>::infinity())};
    for (std::size_t i = 0; i < device_points.size(); ++i) {
        const QPointF& p = device_points[i];
        if (!std::isfinite(p.y()))
            continue;
        // A point without a finite successor is added as a segment of no length, so an isolated
        // sample still marks its column.
        const bool next_finite = i + 1 < device_points.size()
                                 && std::isfinite(device_points[i + 1].y());
        if (next_finite)
            add_segment(band, p, device_points[i + 1]);
        else
            add_segment(band, p, p);
    }
    const double half = pen_width / 2.0;
    // Widens the band sideways: a pen 3 wide has half = 1.5 and reach = 1, so each column also
    // takes in the extremes of its two neighbours.
    const auto reach = static_cast<std::size_t>(std::max(0.0, std::floor(half)));
    const auto n = static_cast<std::size_t>(width);
    std::vector<int> y0(n, 0);
    std::vector<int> y1(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        double top = std::numeric_limits<double>::infinity();
        double bottom = -std::numeric_limits<double>::infinity();
        const std::size_t lo = c >= reach ? c - reach : 0;
        const std::size_t hi = std::min(n - 1, c + reach);
        for (std::size_t k = lo; k <= hi; ++k) {
            top = std::min(top, band.top[k]);
            bottom = std::max(bottom, band.bottom[k]);
        }
        // No segment came near this column: the infinities are untouched, and y0 = y1 = 0 leaves
        // it empty.
        if (!(top <= bottom))
            continue;
        // With top 10.2, bottom 12.6 and half 1.5 the column is filled from row 9 up to, but not
        // including, row 14.
        y0[c] = std::clamp(static_cast<int>(std::lround(top - half)), 0, height);
        y1[c] = std::clamp(static_cast<int>(std::lround(bottom + half)), 0, height);
        // A thin flat line may round to nothing: y = 10 with half = 0.4 gives 10 and 10. It gets
        // one row so that the curve does not break up.
        if (y1[c] <= y0[c] && y0[c] < height)
            y1[c] = y0[c] + 1;
    }
    QVector<QRect> rects;
    for (const PixelRect& r : column_runs_to_rects(y0, y1))
        rects.append(QRect(r.x, r.y, r.width, r.height));
    // Whole-pixel rectangles: antialiasing adds nothing but its cost.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRects(rects);
}

}  // namespace

void Curve::draw(QCPPainter* painter)
{
    QCPAxis* key_axis = mKeyAxis.data();
    QCPAxis* value_axis = mValueAxis.data();
    // Reset before the early returns, so the count is 0 when nothing is drawn.
    last_drawn_points_ = 0;
    if (key_axis == nullptr || value_axis == nullptr)
        return;

    const QRect clip = clipRect();
    const QTransform to_device = painter->transform();
    // The clip rectangle in device pixels. Its width is the number of columns to reduce to, so a
    // high-resolution display or export gets its full detail.
    const QRect target = to_device.mapRect(QRectF(clip)).toAlignedRect();
    if (target.isEmpty())
        return;
    // Scales the pen along with the geometry, since the painter's transform is switched off before
    // painting.
    const double device_scale = std::abs(to_device.m11());

    Polyline points;
    if (even_y_) {
        const QCPRange view = key_axis->range();
        points = key_axis->scaleType() == QCPAxis::stLogarithmic
                     ? reduce_to_log_columns(*even_y_, x0_, dx_, view.lower, view.upper,
                                             static_cast<std::size_t>(target.width()), index_.get())
                     : reduce_to_columns(*even_y_, x0_, dx_, view.lower, view.upper,
                                         static_cast<std::size_t>(target.width()), index_.get());
        if (offset_ != 0.0)
            for (double& v : points.y)
                v += offset_;
    } else {
        points.x = x_;
        points.y = y_;
    }
    last_drawn_points_ = points.x.size();
    if (points.x.empty())
        return;

    // Device pixels relative to the target's corner; NaN y marks a gap.
    std::vector<QPointF> device(points.x.size());
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        const double px = key_axis->coordToPixel(points.x[i]);
        const double py = value_axis->coordToPixel(points.y[i]);
        QPointF d = to_device.map(QPointF(px, py)) - QPointF(target.topLeft());
        // A bad x or an overflowing mapping is folded into a NaN y, so the painting code has one
        // gap test to make, on y alone.
        if (!std::isfinite(points.x[i]) || !std::isfinite(points.y[i]) || !std::isfinite(d.x())
            || !std::isfinite(d.y()))
            d.setY(std::numeric_limits<double>::quiet_NaN());
        device[i] = d;
    }
    const double pen_width = width_px_ * device_scale;

    // Paints in opaque colour with the target's corner as origin, so the same code serves the
    // plot's painter and an off-screen layer.
    const auto paint = [&](QPainter& p) {
        if (style_ == Style::dots) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(colour_);
            const double r = pen_width / 2.0;
            for (const QPointF& d : device)
                if (std::isfinite(d.y()))
                    p.drawEllipse(d, r, r);
            return;
        }
        if (style_ == Style::dashed) {
            // One polyline per run of finite points, so that the dash
            // pattern runs on across the many short segments.
            QPen pen = opaque_pen();
            pen.setWidthF(pen_width);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.setRenderHint(QPainter::Antialiasing, true);
            QPolygonF run;
            // Runs one step past the last point, so that the final run is drawn by the same branch
            // that handles gaps.
            for (std::size_t i = 0; i <= device.size(); ++i) {
                if (i < device.size() && std::isfinite(device[i].y())) {
                    run.append(device[i]);
                    continue;
                }
                if (run.size() > 1)
                    p.drawPolyline(run);
                run.clear();
            }
            return;
        }
        if (points.reduced) {
            paint_band(p, device, target.width(), target.height(), pen_width, colour_);
            return;
        }
        // Separate segments rather than one polyline: the stroker then never
        // resolves joins. Square caps close the corners between segments.
        QVector<QLineF> segments;
        segments.reserve(static_cast<qsizetype>(device.size()));
        for (std::size_t i = 0; i < device.size(); ++i) {
            if (!std::isfinite(device[i].y()))
                continue;
            const bool next = i + 1 < device.size() && std::isfinite(device[i + 1].y());
            const bool previous = i > 0 && std::isfinite(device[i - 1].y());
            // Each point draws the segment to its successor, so the end of a run adds nothing.
            // Finite, finite, gap, finite gives one segment and one dot.
            if (next)
                segments.append(QLineF(device[i], device[i + 1]));
            else if (!previous)
                segments.append(QLineF(device[i], device[i]));  // a lone point
        }
        QPen pen(colour_, pen_width);
        pen.setCapStyle(Qt::SquareCap);
        p.setPen(pen);
        // Taken from the plot's painter even when p is the layer's, whose own hints are at their
        // defaults.
        p.setRenderHint(QPainter::Antialiasing, painter->testRenderHint(QPainter::Antialiasing));
        p.drawLines(segments);
    };

    painter->save();
    // The points are already in device pixels; keeping the transform would apply it twice.
    painter->resetTransform();
    if (opacity_ >= 1.0 || points.reduced) {
        // The band's rectangles never overlap, so blending each of them at
        // the curve's opacity is the same as blending the curve once.
        painter->setOpacity(opacity_);
        painter->translate(target.topLeft());
        paint(*painter);
    } else {
        // Neighbouring segments overlap at their caps and would show darker spots if each were
        // blended alone. They are painted opaque on a transparent layer, which is then blended
        // once.
        QImage layer(target.size(), QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            // The painter must be finished before the layer is drawn from, hence the inner scope.
            QPainter layer_painter(&layer);
            paint(layer_painter);
        }
        painter->setOpacity(opacity_);
        painter->drawImage(target.topLeft(), layer);
    }
    painter->restore();
}

void Curve::drawLegendIcon(QCPPainter* painter, const QRectF& rect) const
{
    painter->setOpacity(opacity_);
    if (style_ == Style::dots) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour_);
        // Keeps the dots of a thin curve visible in the legend, at a radius of at least 2.
        const double r = std::max(2.0, width_px_ / 2.0);
        for (const double fx : {0.2, 0.5, 0.8})
            painter->drawEllipse(QPointF(rect.left() + fx * rect.width(), rect.center().y()), r, r);
    } else {
        painter->setPen(opaque_pen());
        painter->drawLine(QLineF(rect.left(), rect.center().y(), rect.right(), rect.center().y()));
    }
    // Set back by hand because the painter state is not saved here; otherwise whatever is drawn
    // next would inherit the curve's opacity.
    painter->setOpacity(1.0);
}

}  // namespace sorvane
