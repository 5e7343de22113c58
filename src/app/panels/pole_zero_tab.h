#pragma once

#include "session/session.h"
#include "dsp/analog_filter.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace sorvane {

class MainWindow;
class PoleZeroPlot;
struct ActionTexts;

// The "Poles & Zeros" tab: the roots of H on the s-plane and the z-plane of
// the filter applied (PoleZeroPlot), with undo and redo of H.
//
// It shows the applied H; before the first application, the H of the
// session's design texts (the defaults, or a preset loaded before any
// recording). Dragging a root rewrites the coefficient boxes and redraws the
// Bode plot for every move, without filtering the recording; releasing it,
// and every menu edit, applies the new texts exactly as "🔄 Apply Custom
// Filter" does. When that application fails the boxes keep the new texts
// (as after typing them) and the planes and the Bode plot show the applied
// H again.
//
// Ctrl+Z and Ctrl+Shift+Z (window-wide; a text box with the focus keeps them
// for its own text) undo and redo the last change of H, as the two buttons
// do.
class PoleZeroTab final : public QWidget {
    Q_OBJECT
public:
    explicit PoleZeroTab(MainWindow& window, QWidget* parent = nullptr);

    void undo();
    void redo();

    [[nodiscard]] PoleZeroPlot* plot() const { return plot_; }
    [[nodiscard]] QPushButton* undo_button() const { return undo_button_; }
    [[nodiscard]] QPushButton* redo_button() const { return redo_button_; }

    // The status and "Error" dialog of an undo or redo that cannot be
    // computed for the present recording.
    [[nodiscard]] static const ActionTexts& history_texts();

signals:
    // During a drag: the H as dragged, for the views that follow it live.
    void previewing(const sorvane::AnalogFilter& filter);
    // A drag whose release applied nothing: the views show the session's H
    // again.
    void preview_ended();

public slots:
    void show_changes(const sorvane::Changes& changes);

private:
    void show_session_filter();
    void on_dragged(const AnalogFilter& filter);
    void on_released(const AnalogFilter& filter);
    void step_history(bool forward);
    void update_history_buttons();

    MainWindow& window_;
    PoleZeroPlot* plot_ = nullptr;
    QPushButton* undo_button_ = nullptr;
    QPushButton* redo_button_ = nullptr;
};

}  // namespace sorvane
