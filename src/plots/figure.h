#pragma once

#include <qcustomplot.h>

#include <QString>

#include <vector>

namespace sorvane {

// One figure canvas: created 10 x 6 inches at 100 dpi (1000 x 600 pixels)
// with no plot area, filled by the draw_* builders (figure_builders.h), and
// following the size of whatever holds it.
//
// Mouse: the wheel zooms and a drag pans, both axes inside a plot area or one
// axis when the pointer is over that axis; a double click returns to the
// ranges the builder set; a readout in the upper right corner shows the
// coordinates under the pointer.
class Figure : public QCustomPlot {
public:
    static constexpr int nominal_width_px = 1000;
    static constexpr int nominal_height_px = 600;
    static constexpr double screen_dpi = 100.0;

    explicit Figure(QWidget* parent = nullptr);

    // Removes every plot area, curve, text and title.
    void clear_figure();
    [[nodiscard]] bool has_plot_area() const;

    // Called by a builder when a plot area is complete: its current ranges
    // become the ones a double click returns to, and the readout names the
    // pointer's coordinates "{x_name} = {x} {x_unit}, {y_name} = {y} {y_unit}".
    void add_home_view(QCPAxisRect* area, const QString& x_name, const QString& x_unit,
                       const QString& y_name, const QString& y_unit);
    void reset_view();

    // Redraws the figure after a builder changed it. A figure that is not on
    // screen (a tab behind another, or the command-line tool's) is drawn
    // only when it is next painted: exports draw anew at their own size, so
    // drawing hidden figures at screen size would be wasted work.
    void refresh();

    // The readout text for a point in widget pixels; empty outside plot areas.
    [[nodiscard]] QString readout_at(const QPointF& pos) const;
    // Hides the readout (before an export) or lets it show again.
    void set_readout_enabled(bool enabled);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct HomeView {
        QCPAxisRect* area;
        QCPRange x;
        QCPRange y;
        QString x_name, x_unit, y_name, y_unit;
    };
    void show_readout(const QString& text);

    std::vector<HomeView> homes_;
    QCPItemText* readout_ = nullptr;
    bool readout_enabled_ = true;
    bool stale_ = false;
};

}  // namespace sorvane
