#pragma once

#include "base/sample_buffer.h"
#include "dsp/curve_index.h"

#include <qcustomplot.h>

#include <cstddef>
#include <memory>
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

    // y_k at x_k = x0 + k * dx. A long curve is drawn through its index
    // (curve_index), made here unless it was made before (on a worker).
    void set_even_data(SampleBuffer y, double x0, double dx);
    // Explicit points, drawn as given (for short curves, any axis scale).
    void set_points(std::vector<double> x, std::vector<double> y);
    // Colour, width in pixels at 100 dpi, opacity in [0, 1].
    void set_line(const QColor& colour, double width_px, double opacity);
    // How the points are joined: a solid line (the default), a dashed line,
    // or no line at all but a dot of the line's width at each point.
    enum class Style { solid, dashed, dots };
    void set_style(Style style);
    [[nodiscard]] Style style() const { return style_; }
    // Added to every value as drawn, read out and ranged (a curve moved by a
    // gain in dB without touching its data).
    void set_value_offset(double offset);
    [[nodiscard]] double value_offset() const { return offset_; }

    // The data point nearest to key x (nearest in log10 of the key on a
    // logarithmic key axis, where keys <= 0 are skipped), with the offset
    // added: false when the curve has no finite point there.
    bool nearest_point(double x, double& key, double& value) const;
    [[nodiscard]] bool has_data() const;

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
    std::shared_ptr<const CurveIndex> index_;   // for a long curve
    double x0_ = 0.0;
    double dx_ = 1.0;
    std::vector<double> x_;
    std::vector<double> y_;

    QColor colour_{Qt::blue};
    double width_px_ = 1.0;
    double opacity_ = 1.0;
    Style style_ = Style::solid;
    double offset_ = 0.0;

    mutable bool value_range_known_ = false;
    mutable QCPRange value_range_;
    mutable bool value_range_found_ = false;
    std::size_t last_drawn_points_ = 0;
};

}  // namespace sorvane
