#pragma once

#include "app/panels/draw_when_shown.h"
#include "session/session.h"
#include "dsp/analog_filter.h"

#include <QWidget>

class QLabel;

namespace sorvane {

class Figure;
class Controller;

// The "Step & Impulse" tab: the step and impulse responses of the session's
// H(s) with the report's time figures drawn on them and, once a recording
// gives the sample rate, the applied digital filter's step response as dots.
class StepImpulseTab final : public QWidget {
    Q_OBJECT
public:
    explicit StepImpulseTab(Controller& controller, QWidget* parent = nullptr);

    // Clears the figure and draws H anew; empty without a filter. An H
    // without a step response (improper) leaves the figure empty and says
    // why in the note above it. While the tab is hidden, the drawing waits
    // until it shows or its figure is asked for: the digital step response
    // of a slowly settling H runs through millions of samples.
    void plot_step_impulse();

    // Draws `filter` in place of the session's H (an H being dragged on the
    // planes); while the tab is hidden, only the last one is kept and drawn
    // when it shows. The next plot_step_impulse() draws the session's again.
    void preview(const AnalogFilter& filter);

    // The figure, with a drawing kept while hidden made first.
    [[nodiscard]] Figure* figure()
    {
        drawing_.flush();
        return step_impulse_fig_;
    }

private slots:
    // Redraws for a new filter or design frequency, and for a new recording
    // (its sample rate sets the digital dots).
    void show_changes(const sorvane::Changes& changes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void draw_session();
    void draw(const AnalogFilter& filter);

    Controller& controller_;
    DrawWhenShown drawing_{*this};   // drawings asked for while hidden
    QLabel* note_ = nullptr;
    Figure* step_impulse_fig_ = nullptr;
};

}  // namespace sorvane
