#pragma once

#include "app/pole_zero/digital_roots_cache.h"
#include "app/pole_zero/root_drag.h"
#include "dsp/analog_filter.h"
#include "dsp/pole_zero.h"

#include <QPointF>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCustomPlot;
class QMenu;

namespace sorvane {

class PlaneView;

// The roots of H(s) to look at and to move: the s-plane (sigma and jw in
// rad/s, a second jw scale in Hz at the right, the stable half-plane and the
// jw axis shaded, poles x, zeros o, repeated roots numbered) and beside it
// the z-plane of the digital filter the recording is filtered with (unit
// circle, the bilinear images of the roots, the angle of fs/2 and the design
// frequency on the circle).
//
// Mouse, on the s-plane: hovering a root shows its facts (describe_root);
// dragging moves it (move_root: a pair with its conjugate, a real root along
// the axis, off it with Shift; within a few pixels of the axis a pair lands
// on it); the wheel zooms about the pointer and a double click fits the view
// to the roots again; the context menu adds a real pole or zero or a pair at
// the pointer, removes the root under it and sets its value exactly.
// Keyboard: Tab and Shift+Tab step through the roots (and on out of the
// widget after the last one), the arrow keys move the selected root by one
// pixel (Up and Down leave the real axis only with Shift), Delete removes
// it, Return sets its value, the menu key opens the context menu.
//
// Every change of H during a drag or while an arrow key is held emits
// filter_dragged; the end of the gesture, and every menu edit, emits
// filter_released with the final H, which is the one to apply. An edit the
// core refuses (an H with more zeros than poles) changes nothing and goes to
// the warning callback.
//
// The widget turns events into calls: the drag itself is a RootDrag
// (root_drag.h), the drawing pole_zero_painter.h, the z-plane's roots come
// from a DigitalRootsCache, computed once per filter and sampling.
class PoleZeroPlot : public QWidget {
    Q_OBJECT

public:
    // Asks for a root's exact value, starting from `current`; nullopt when
    // the user cancels. Tests answer it without a modal dialog.
    using ValuePrompt = std::function<std::optional<Complex>(const QString& title, Complex current)>;
    using WarningSink = std::function<void(const QString& message)>;

    explicit PoleZeroPlot(QWidget* parent = nullptr);
    ~PoleZeroPlot() override;

    // Shows H and fits both planes to its roots. The filter already shown
    // (the echo of this widget's own signal) changes nothing, so the view
    // does not jump after a drag. A denominator of zeros shows empty planes.
    void set_filter(const AnalogFilter& filter);
    // The sampling of the applied digital filter; without a sample rate the
    // z-plane shows only its circle and a note.
    void set_sampling(std::optional<int> sample_rate, double design_freq_hz);

    void set_value_prompt(ValuePrompt prompt);
    void set_warning_sink(WarningSink sink);

    [[nodiscard]] const AnalogFilter& filter() const { return filter_; }
    [[nodiscard]] const std::optional<PoleZeroForm>& form() const { return form_; }
    [[nodiscard]] std::optional<RootRef> selected() const { return selected_; }
    void select(std::optional<RootRef> root);
    // The text of the facts box: the hovered root's, else the selected one's.
    [[nodiscard]] QString facts_text() const;

    // Where a root group (its upper member) is drawn, in s_plane() pixels.
    [[nodiscard]] QPointF root_pixel(RootRef root) const;
    // The s-plane point under a pixel of s_plane().
    [[nodiscard]] Complex s_at(QPointF pixel) const;
    [[nodiscard]] QCustomPlot* s_plane() const;
    [[nodiscard]] QCustomPlot* z_plane() const;

    // The gestures the mouse and the keys make, for scripts and benchmarks.
    void begin_drag(RootRef root);
    void drag_to(Complex to, bool leave_real_axis);
    void end_drag();
    void add_root_at(RootKind kind, Complex value);
    void remove_selected();
    void set_selected_value();
    void fit_view();

    // The context menu for a pixel of s_plane(); the caller owns it.
    [[nodiscard]] std::unique_ptr<QMenu> context_menu_at(QPointF pixel);

    // The z-plane's roots of the filter shown (null when it is not
    // sampled): the same data until the filter or the sampling changes.
    [[nodiscard]] std::shared_ptr<const DigitalRoots> digital_roots() const;
    // How many times they were computed, for tests.
    [[nodiscard]] std::size_t digital_roots_computations() const { return z_roots_.computations(); }

    // Draws both planes now (normally they are drawn on the next paint).
    void replot_now();

    [[nodiscard]] QSize sizeHint() const override;

signals:
    void filter_dragged(const sorvane::AnalogFilter& filter);
    void filter_released(const sorvane::AnalogFilter& filter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void install(PoleZeroForm form, std::optional<RootRef> selected);
    void show_drag(const std::optional<RootEdit>& edit);
    void apply_edit(const std::function<RootEdit(const PoleZeroForm&)>& edit);
    [[nodiscard]] PlaneMap s_map() const;
    [[nodiscard]] std::optional<RootRef> root_near(QPointF pixel) const;
    [[nodiscard]] std::vector<RootRef> tab_order() const;
    void move_selected_by(int dx_px, int dy_px, bool leave_real_axis);
    void hover_z_plane(QPointF pixel);
    void draw_s_plane();
    void draw_z_plane();
    void redraw();

    PlaneView* s_view_ = nullptr;
    PlaneView* z_view_ = nullptr;
    AnalogFilter filter_;
    std::optional<PoleZeroForm> form_;
    std::optional<int> sample_rate_;
    double design_freq_hz_ = 1.0;
    mutable DigitalRootsCache z_roots_;
    std::optional<RootRef> selected_;
    std::optional<RootRef> hovered_;
    QString z_hover_text_;
    Complex z_hover_at_;
    RootDrag drag_;
    ValuePrompt prompt_;
    WarningSink warn_;
};

}  // namespace sorvane
