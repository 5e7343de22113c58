#pragma once

#include <qcustomplot.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QRubberBand;
class QToolButton;

namespace sorvane {

class Curve;
struct CsvColumn;

// What a figure's context menu needs from the window: a save-file dialog and
// an error report, so that the window can route both through its own dialog
// seam and tests can answer them.
class FigureMenuHost {
public:
    virtual ~FigureMenuHost() = default;
    // A path chosen by the user, empty when cancelled. default_suffix ("csv")
    // is added to a typed name without extension.
    virtual QString save_path(const QString& title, const QString& default_suffix,
                              const QStringList& filters) = 0;
    // A failed save, with the message for the user.
    virtual void report_error(const QString& message) = 0;
};

// One figure canvas: created 10 x 6 inches at 100 dpi (1000 x 600 pixels)
// with no plot area, filled by the draw_* builders (figure_builders.h), and
// following the size of whatever holds it.
//
// Steering, the same on every plot:
//  - wheel over the plot area zooms the horizontal axis about the pointer,
//    over the vertical axis (or with Ctrl anywhere) the vertical one;
//  - a left drag pans, a right drag zooms to the box drawn;
//  - panning and zooming stop at the data's range (and at least the default
//    view), so nothing shows frequencies below 0 or times before the start;
//  - a double click returns to the default view the builder set;
//  - plot areas whose horizontal axes are linked move together;
//  - the readout in the lower right corner snaps to the curve nearest the
//    pointer and shows the values of every curve at that point;
//  - the first time the pointer enters, a one-line hint says all this.
// Right click without a drag opens the context menu once a host is set.
class Figure : public QCustomPlot {
public:
    static constexpr int nominal_width_px = 1000;
    static constexpr int nominal_height_px = 600;
    static constexpr double screen_dpi = 100.0;

    explicit Figure(QWidget* parent = nullptr);
    ~Figure() override;

    // Removes every plot area, curve, text, title, readout channel and CSV
    // table.
    void clear_figure();
    [[nodiscard]] bool has_plot_area() const;

    // Called by a builder when a plot area is complete: its current ranges
    // become its default view, and its limits the union of that view and
    // its curves' data.
    void add_home_view(QCPAxisRect* area);
    // After curves were added to a finished area: its current ranges become
    // its default view again, and its limits take in the new curves. An area
    // without a default view gets one, as from add_home_view.
    void update_home_view(QCPAxisRect* area);
    // The horizontal axes of `a` and `b` show one range.
    void link_x_axes(QCPAxisRect* a, QCPAxisRect* b);

    // The readout: "{x_name} = {x} {x_unit}" at the snapped point, then
    // "{name}: {value}{unit}" for each channel's curve at that x.
    struct ReadoutChannel {
        Curve* curve;
        QString name;
        QString unit;
    };
    void set_readout(const QString& x_name, const QString& x_unit,
                     std::vector<ReadoutChannel> channels);

    // A readout of whatever lies under the pointer, for figures without
    // curves (a colour map): given the area and the pointer's coordinates on
    // its axes, the text to show, empty for none. Replaces the curve readout
    // while set; clear_figure removes it.
    using PointReadout = std::function<QString(QCPAxisRect* area, double x, double y)>;
    void set_point_readout(PointReadout readout) { point_readout_ = std::move(readout); }

    // The data behind the picture, made when asked for (an export).
    void set_csv_table(std::function<std::vector<CsvColumn>()> table);
    [[nodiscard]] bool has_csv_table() const { return static_cast<bool>(csv_table_); }
    [[nodiscard]] std::vector<CsvColumn> csv_table() const;

    // A second default view offered by the builder (the Bode plot's "Fit to
    // H"): while chosen, its horizontal range replaces that of every area's
    // default view, so that a double click, "Reset view" and an export of
    // the default view show it. The choice is the user's and outlives
    // redraws; a builder that offers none hides it. Choosing it is one
    // click on the button in the figure's upper right corner or in the
    // context menu.
    void set_alternative_view(const QString& name, const QCPRange& x);
    [[nodiscard]] bool has_alternative_view() const { return !alternative_name_.isEmpty(); }
    void choose_alternative_view(bool chosen);   // and shows the chosen view
    [[nodiscard]] bool alternative_view_chosen() const { return alternative_chosen_; }

    // Every area back to its default view (not redrawn).
    void reset_view();
    // The ranges of every axis, to be put back after an export of the
    // default view.
    struct View {
        std::vector<QCPRange> x;
        std::vector<QCPRange> y;
    };
    [[nodiscard]] View current_view() const;
    void restore_view(const View& view);

    // Redraws the figure after a builder changed it. A figure that is not on
    // screen (a tab behind another, or the command-line tool's) is drawn
    // only when it is next painted: exports draw anew at their own size, so
    // drawing hidden figures at screen size would be wasted work.
    void refresh();

    // The readout text for a point in widget pixels; empty outside plot areas
    // or where no curve has a value.
    [[nodiscard]] QString readout_at(const QPointF& pos) const;
    // Hides the readout, its marker and the hint (before an export) or lets
    // them show again.
    void set_readout_enabled(bool enabled);
    // The hint shown on the first hover.
    [[nodiscard]] static QString steering_hint();
    [[nodiscard]] bool hint_shown() const;

    // The context menu's entries, "Export data as CSV…", "Save this
    // view…" and "Reset view", act through the host (not owned; null
    // removes the menu). The two saves can also be called directly.
    void set_menu_host(FigureMenuHost* host);
    [[nodiscard]] QMenu* make_context_menu(QWidget* parent);
    void export_csv_interactively();
    void save_view_interactively();

    // Steering entry points, also used by tests: zoom by `factor` (< 1 zooms
    // in) about a widget point, horizontally or vertically.
    void zoom_at(const QPointF& pos, double factor, Qt::Orientation orientation);
    // Zooms the area under `from` to the box between the two points.
    void zoom_to_box(const QPointF& from, const QPointF& to);

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct HomeView {
        QCPAxisRect* area;
        QCPRange x;
        QCPRange y;
        QCPRange x_limit;
        QCPRange y_limit;
    };
    [[nodiscard]] const HomeView* home_at(const QPointF& pos, bool outer) const;
    [[nodiscard]] HomeView home_for(QCPAxisRect* area) const;
    [[nodiscard]] const HomeView* home_of(const QCPAxis* axis) const;
    void keep_in_limits(QCPAxis* axis);
    void show_readout(const QPointF& pos);
    void hide_readout();
    void show_hint();
    void hide_hint();
    QCPItemText* make_label(Qt::Alignment alignment);

    std::vector<HomeView> homes_;
    QString readout_x_name_;
    QString readout_x_unit_;
    std::vector<ReadoutChannel> channels_;
    std::function<std::vector<CsvColumn>()> csv_table_;
    PointReadout point_readout_;
    QCPItemText* readout_ = nullptr;
    QCPItemTracer* marker_ = nullptr;
    QCPItemText* hint_ = nullptr;
    bool readout_enabled_ = true;
    bool hint_done_ = false;
    bool stale_ = false;
    FigureMenuHost* host_ = nullptr;
    QRubberBand* band_ = nullptr;
    QString alternative_name_;
    QCPRange alternative_x_;
    bool alternative_chosen_ = false;
    QToolButton* alternative_button_ = nullptr;
    void place_alternative_button();
    QPointF box_from_;
    bool box_active_ = false;
};

}  // namespace sorvane
