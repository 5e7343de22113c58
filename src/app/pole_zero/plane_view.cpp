/*
 * Shows a region of the plane with equal scale on both axes. The box asked for is stored apart
 * from the axis ranges, and each layout derives the ranges from it and the pixel size of the axis
 * rect. A new box or a zoom therefore shows only after settle or a replot.
 */
#include "app/pole_zero/plane_view.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorvane {

Box box_around(const std::vector<Complex>& points, Box must_include, double margin, double min_span)
{
    Box b = must_include;
    for (const Complex& p : points) {
        // One infinite or NaN root would spoil the centre and the span for all the others.
        if (!std::isfinite(p.real()) || !std::isfinite(p.imag()))
            continue;
        b.x0 = std::min(b.x0, p.real());
        b.x1 = std::max(b.x1, p.real());
        b.y0 = std::min(b.y0, p.imag());
        b.y1 = std::max(b.y1, p.imag());
    }
    // Neither side gets thinner than a quarter of the span. A box 10 wide and 0 high, with margin
    // 0.1 and min_span 1, gets half widths of 5 + 1 = 6 and 1.25 + 1 = 2.25.
    const double span = std::max({b.x1 - b.x0, b.y1 - b.y0, min_span});
    const double cx = 0.5 * (b.x0 + b.x1);
    const double cy = 0.5 * (b.y0 + b.y1);
    const double half_x = 0.5 * std::max(b.x1 - b.x0, 0.25 * span) + margin * span;
    const double half_y = 0.5 * std::max(b.y1 - b.y0, 0.25 * span) + margin * span;
    return {cx - half_x, cx + half_x, cy - half_y, cy + half_y};
}

PlaneView::PlaneView(QWidget* parent) : QCustomPlot(parent)
{
    setBackground(Qt::white);
    setMouseTracking(true);
    setMinimumSize(200, 200);
    setFocusPolicy(Qt::NoFocus);
    setNoAntialiasingOnDrag(false);
    setAntialiasedElements(QCP::aeAll);
    axisRect()->setupFullAxesBox(false);
    xAxis2->setVisible(false);
    yAxis2->setVisible(false);
    // Not the replot that QCustomPlot queues as it is made: a plane
    // draws when shown (see request_replot).
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    mReplotQueued = false;
    stale_ = true;
}

void PlaneView::request_replot()
{
    if (isVisible()) {
        replot(rpQueuedReplot);
    } else {
        stale_ = true;
    }
}

void PlaneView::zoom(double factor, Complex about)
{
    // Starts from the ranges on display, which may be wider than the box. A range of 0 to 4 zoomed
    // by 0.5 about 1 becomes 0.5 to 2.5.
    box_ = {about.real() + (xAxis->range().lower - about.real()) * factor,
            about.real() + (xAxis->range().upper - about.real()) * factor,
            about.imag() + (yAxis->range().lower - about.imag()) * factor,
            about.imag() + (yAxis->range().upper - about.imag()) * factor};
}

PlaneMap PlaneView::plane_map() const
{
    const QRect r = axisRect()->rect();
    return {xAxis->range().lower, xAxis->range().upper, yAxis->range().lower, yAxis->range().upper,
            static_cast<double>(r.left()), static_cast<double>(r.width()),
            static_cast<double>(r.bottom()), static_cast<double>(r.height())};
}

void PlaneView::paintEvent(QPaintEvent* event)
{
    if (stale_) {
        stale_ = false;
        replot(rpQueuedRefresh);
    }
    QCustomPlot::paintEvent(event);
}

void PlaneView::updateLayout()
{
    // Done twice because new ranges change the tick labels, these can change the margins, and with
    // them the rect that the ranges were computed for.
    QCustomPlot::updateLayout();
    apply_box();
    QCustomPlot::updateLayout();
    apply_box();
}

void PlaneView::apply_box()
{
    const QRect r = axisRect()->rect();
    const double w = std::max(r.width(), 1);
    const double h = std::max(r.height(), 1);
    // The tighter axis sets the scale: a 2 by 2 box in 400 by 200 pixels needs 0.01 per pixel, so
    // x shows 4 units and y shows 2.
    const double per_px = std::max((box_.x1 - box_.x0) / w, (box_.y1 - box_.y0) / h);
    const double cx = 0.5 * (box_.x0 + box_.x1);
    const double cy = 0.5 * (box_.y0 + box_.y1);
    xAxis->setRange(cx - 0.5 * per_px * w, cx + 0.5 * per_px * w);
    yAxis->setRange(cy - 0.5 * per_px * h, cy + 0.5 * per_px * h);
    if (hz_axis_) {
        const double to_hz = 1.0 / (2.0 * std::numbers::pi);
        yAxis2->setRange(yAxis->range().lower * to_hz, yAxis->range().upper * to_hz);
    }
}

}  // namespace sorvane
