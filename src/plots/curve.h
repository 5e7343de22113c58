#pragma once

#include "core/sample_buffer.h"

#include <qcustomplot.h>

#include <cstddef>
#include <vector>

namespace sorvane {

// A solid line curve that stays quick on millions of points.
//
// Evenly spaced data is reduced at every draw to the minimum and maximum of
// each device pixel column across the visible key range (see
// reduce_to_columns), so zooming recomputes the detail from the full data and
// an export at a higher resolution gets proportionally more columns.
//
// A reduced curve is painted as the span of rows each device column covers
// (what the zigzag through the column extremes reaches there, widened by the
// pen), merged into as few rectangles as possible: the same pixels as
// stroking it, without the antialiased stroker, which takes seconds on
// thousands of self-overlapping wide segments at 300 dpi. The rectangles
// never overlap, so they take the curve's opacity directly. A curve drawn from its samples (zoomed in, or short) is stroked
// opaque into an image of its own that is blended once at the curve's
// opacity, so that overlaps do not darken.
//
// Non-finite values leave gaps.
class Curve : public QCPAbstractPlottable {
public:
    Curve(QCPAxis* key_axis, QCPAxis* value_axis);

    // y_k at x_k = x0 + k * dx.
    void set_even_data(SampleBuffer y, double x0, double dx);
    // Explicit points, drawn as given (for short curves, any axis scale).
    void set_points(std::vector<double> x, std::vector<double> y);
    // Colour, width in pixels at 100 dpi, opacity in [0, 1].
    void set_line(const QColor& colour, double width_px, double opacity);

    // Points handed to the painter by the last draw.
    [[nodiscard]] std::size_t last_drawn_points() const { return last_drawn_points_; }

    double selectTest(const QPointF& pos, bool only_selectable,
                      QVariant* details = nullptr) const override;
    QCPRange getKeyRange(bool& found_range,
                         QCP::SignDomain in_sign_domain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& found_range, QCP::SignDomain in_sign_domain = QCP::sdBoth,
                           const QCPRange& in_key_range = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override;

private:
    [[nodiscard]] QPen opaque_pen() const;

    SampleBuffer even_y_;
    double x0_ = 0.0;
    double dx_ = 1.0;
    std::vector<double> x_;
    std::vector<double> y_;

    QColor colour_{Qt::blue};
    double width_px_ = 1.0;
    double opacity_ = 1.0;

    mutable bool value_range_known_ = false;
    mutable QCPRange value_range_;
    mutable bool value_range_found_ = false;
    std::size_t last_drawn_points_ = 0;
};

}  // namespace sorvane
