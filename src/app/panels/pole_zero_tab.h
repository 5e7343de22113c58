#pragma once

#include "session/session.h"
#include "dsp/analog_filter.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace sorvane {

class Controller;
class PoleZeroPlot;

// The "Poles & Zeros" tab: the roots of H on the s-plane and the z-plane of
// the filter applied (PoleZeroPlot), with undo and redo of H.
//
// It shows the applied H; before the first application, the H of the
// session's design texts (the defaults, or a preset loaded before any
// recording). Dragging a root previews the new H through the controller
// (the coefficient boxes and the Bode plot follow every move, the recording
// is not filtered); releasing it, and every menu edit, applies the new texts
// exactly as "🔄 Apply Custom Filter" does. When that application fails the
// boxes keep the new texts (as after typing them) and the planes and the
// Bode plot show the applied H again. The two buttons are the controller's
// undo and redo.
class PoleZeroTab final : public QWidget {
    Q_OBJECT
public:
    explicit PoleZeroTab(Controller& controller, QWidget* parent = nullptr);

    [[nodiscard]] PoleZeroPlot* plot() const { return plot_; }
    [[nodiscard]] QPushButton* undo_button() const { return undo_button_; }
    [[nodiscard]] QPushButton* redo_button() const { return redo_button_; }

private slots:
    void show_changes(const sorvane::Changes& changes);

private:
    void show_session_filter();
    void on_dragged(const AnalogFilter& filter);
    void on_released(const AnalogFilter& filter);

    Controller& controller_;
    PoleZeroPlot* plot_ = nullptr;
    QPushButton* undo_button_ = nullptr;
    QPushButton* redo_button_ = nullptr;
};

}  // namespace sorvane
