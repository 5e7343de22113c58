#pragma once

#include "app/panels/draw_when_shown.h"
#include "dsp/measured_response.h"
#include "session/session.h"

#include <QWidget>

class QPushButton;

namespace sorvane {

class Figure;
class Controller;
class ShownTemplate;

// The "Bode Plot" tab: magnitude and phase of the session's H(s), on a grid
// that ends at half the recording's sample rate, and beside them the digital
// filter applied to the recording (absent before any recording).
//
// "Measure" measures that digital filter as in the lab: a logarithmic sweep
// is played through it and |H| and phase are recovered from what comes
// out; they are drawn as a third curve, "Measured (sweep)", beside the
// theory, until the filter, its design frequency or the recording's rate
// changes.
class BodeTab final : public QWidget {
    Q_OBJECT
public:
    // With a template set, its template is drawn over the magnitude
    // with the margins of the H shown (applied or being dragged).
    BodeTab(Controller& controller, ShownTemplate& shown_template, QWidget* parent = nullptr);

    // Clears the figure and draws H anew; empty without a filter. A failure
    // fails the action that asked for the drawing, and leaves the figure
    // with what was drawn before it.
    void plot_bode();

    // Draws `filter` in place of the session's H (an H being dragged on the
    // planes) for the recording's sample rate, with its digital filter at
    // the session's design frequency; while the tab is hidden, only the last
    // one is kept and drawn when it shows. The next plot_bode() draws the
    // session's again.
    void preview(const AnalogFilter& filter);

    // The "Measure" button's action. Warning without an applied filter;
    // error, with its reason, for a filter whose response cannot be
    // measured (an unstable one).
    void measure_response();
    [[nodiscard]] bool has_measurement() const { return measured_.has_value(); }
    [[nodiscard]] QPushButton* measure_button() const { return measure_button_; }

    // The figure, with a preview kept while hidden drawn first.
    [[nodiscard]] Figure* figure()
    {
        drawing_.flush();
        return bode_fig_;
    }

private slots:
    // Redraws for a new filter or design frequency, and for a new recording,
    // whose sample rate ends the grid.
    void show_changes(const sorvane::Changes& changes);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void draw(const AnalogFilter& filter);

    // Offers "design frequency = the feature" when the applied filter misses
    // a feature of H(s) (prewarp_check.h).
    void update_design_fix();

    Controller& controller_;
    ShownTemplate& shown_template_;
    DrawWhenShown drawing_{*this};   // previews made while hidden
    QPushButton* design_fix_ = nullptr;
    QPushButton* measure_button_ = nullptr;
    // The last measurement and what it measured.
    struct Measurement {
        AnalogFilter filter;
        DigitalDesign design;
        MeasuredResponse response;
    };
    std::optional<Measurement> measured_;
    double design_fix_hz_ = 0.0;
    Figure* bode_fig_ = nullptr;
};

}  // namespace sorvane
