#pragma once

#include "app/pole_zero/root_drag.h"
#include "dsp/analog_filter.h"

#include <qcustomplot.h>

#include <vector>

namespace sorvane {

// A rectangle of plot coordinates.
struct Box {
    double x0 = -1, x1 = 1, y0 = -1, y1 = 1;
};

// The smallest box around `points` and `must_include`, widened by `margin`
// of its size on every side, never thinner than `min_span`.
[[nodiscard]] Box box_around(const std::vector<Complex>& points, Box must_include, double margin, double min_span);

// A plane at one scale on both axes: the box asked for is shown whole and
// centred, widened along the axis that has pixels to spare, at every layout.
class PlaneView : public QCustomPlot {
public:
    explicit PlaneView(QWidget* parent);

    // A replot soon while the plane is shown; a hidden one (its tab not
    // chosen, as at start-up) replots when it is next painted.
    void request_replot();

    void set_box(Box box) { box_ = box; }
    [[nodiscard]] const Box& box() const { return box_; }

    // Zooms about a point in plot coordinates; factor < 1 zooms in.
    void zoom(double factor, Complex about);

    void set_hz_axis(bool on) { hz_axis_ = on; }

    // Lays out and sets the ranges now, so that pixel positions computed
    // before the next replot are those it will draw.
    void settle() { updateLayout(); }

    // The layout of the plane as it will be drawn.
    [[nodiscard]] PlaneMap plane_map() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void updateLayout() override;

private:
    void apply_box();

    Box box_;
    bool hz_axis_ = false;
    bool stale_ = false;
};

}  // namespace sorvane
