/*
 * Draws the Bode plot of H(s) with its digital filter, the kept designs, the template and a
 * measured response. Signals from the Controller and the ShownTemplate lead to plot_bode(), which
 * draws the session's filter, or to preview(), which draws one being dragged; both end in draw().
 * A preview may wait in drawing_ while the tab is hidden, so plot_bode() cancels it before
 * drawing. A sweep runs on a worker thread and its result is kept in measured_ together with the
 * filter and design it belongs to, which decide whether the curve may still be shown.
 */
#include "app/panels/bode_tab.h"

#include "app/background_work.h"
#include "app/controller.h"
#include "app/shown_template.h"
#include "app/panels/applied_filter.h"
#include "base/error.h"
#include "figures/figure.h"
#include "app/panels/kept_design_overlays.h"
#include "figures/design_overlays.h"
#include "figures/figure_builders.h"

#include "dsp/figure_text.h"
#include "dsp/prewarp_check.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <new>


namespace sorvane {

BodeTab::BodeTab(Controller& controller, ShownTemplate& shown_template, QWidget* parent)
    : QWidget(parent), controller_(controller), shown_template_(shown_template)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    design_fix_ = new QPushButton(this);
    design_fix_->setObjectName(QStringLiteral("design_fix_button"));
    design_fix_->setToolTip(QStringLiteral("Apply H(s) again with this design frequency, where the digital filter "
                                           "then matches H(s) exactly"));
    design_fix_->hide();
    measure_button_ = new QPushButton(QStringLiteral("Measure"), this);
    measure_button_->setObjectName(QStringLiteral("measure_button"));
    measure_button_->setToolTip(QStringLiteral("Play a logarithmic sweep through the applied digital filter and draw "
                                               "the response measured from its output beside the theory"));
    // Stays disabled until show_changes() finds a digital design to measure.
    measure_button_->setEnabled(false);
    connect(measure_button_, &QPushButton::clicked, this, &BodeTab::measure_response);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(6, 4, 6, 0);
    row->addWidget(measure_button_);
    row->addWidget(design_fix_);
    row->addStretch(1);
    layout->addLayout(row);
    connect(design_fix_, &QPushButton::clicked, this, [this] {
        // Starts from the applied design, so that pressing the button changes the design frequency
        // and nothing else.
        FilterDesign design = controller_.state().applied_design;
        char text[32];
        // Six significant digits: 1234.5678 becomes "1234.57". The member is read at the click, so
        // the value is the one update_design_fix() offered last.
        std::snprintf(text, sizeof text, "%.6g", design_fix_hz_);
        design.design_freq_text = text;
        controller_.apply_design(design);
    });
    bode_fig_ = new Figure(this);
    bode_fig_->setObjectName(QStringLiteral("bode_fig"));
    layout->addWidget(bode_fig_);

    connect(&controller_, &Controller::changed, this, &BodeTab::show_changes);
    connect(&shown_template_, &ShownTemplate::changed, this, [this] { controller_.redraw([this] { plot_bode(); }); });
    connect(&controller_, &Controller::previewing, this, &BodeTab::preview);
    // The end of a drag brings the session's H back and drops a preview that is still waiting.
    connect(&controller_, &Controller::preview_ended, this, [this] { controller_.redraw([this] { plot_bode(); }); });
    // The callback goes through figure() when the export asks, so that a waiting preview is drawn
    // before the figure is handed out.
    controller_.add_exported_figure("bode_plot", [this] { return figure(); });
}

// The cancel has to come first: a preview left waiting would be drawn by the next showEvent() or
// figure(), over the session's H.
void BodeTab::plot_bode()
{
    // Cheap enough to draw at once, hidden or not.
    drawing_.cancel();
    const SessionState& s = controller_.state();
    // Called before the test for a filter, so that the offer also disappears when there is no
    // filter any more.
    update_design_fix();
    if (!s.current_filter) {
        bode_fig_->clear_figure();
        return;
    }
    draw(*s.current_filter);
}

// Works in two halves. The lambda given to start() measures on the worker from its own copies, and
// the Commit it returns holds everything that touches measured_, the plot and the Controller.
void BodeTab::measure_response()
{
    // Static because the Commit uses it after this call has returned; a local with static storage
    // needs no capture.
    static const ActionTexts texts{QStringLiteral("Error measuring the response"),
                                   QStringLiteral("Could not measure the response: ")};
    const SessionState& s = controller_.state();
    const std::optional<DigitalDesign> design = digital_design_of(s);
    if (!design) {
        controller_.warn("Please load an audio file and apply a filter first: the sweep is measured through the "
                         "digital filter applied to the recording.");
        return;
    }
    // The sweep and the ringing after it take about a second: measured on
    // a worker thread while the window goes on.
    const AnalogFilter filter = *s.current_filter;
    // Copies taken before the start, so a later change of the session cannot alter what is being
    // measured, and measured_ records the very filter and design the sweep went through.
    const DigitalDesign measured_design = *design;
    const bool started = controller_.work().start(
        BackgroundWork::Kind::measure, [this, filter, measured_design](Progress& progress) -> BackgroundWork::Commit {
            progress.set_stage("Measuring the response with a sweep");
            std::optional<MeasuredResponse> response;
            Outcome outcome;
            // Failures are turned into an Outcome here and carried to the Commit, which reports
            // them through finish(). The response stays empty in that case, and that is what the
            // Commit tests.
            try {
                // The qualification is needed: inside the class the plain name finds this member
                // function, which hides the free function.
                response = sorvane::measure_response(filter, measured_design);
            } catch (const Error& e) {
                outcome = Outcome::fail(e.what());
            } catch (const std::bad_alloc&) {
                outcome = Outcome::fail("not enough memory for the measurement; close other programs");
            }
            return [this, filter, measured_design, response = std::move(response), outcome = std::move(outcome)] {
                if (!response) {
                    controller_.finish(texts, outcome);
                    return;
                }
                // Stored before the redraw, because draw() looks in measured_ for the curve.
                measured_ = Measurement{filter, measured_design, *response};
                // Run as an action, so that a failure to draw is reported under these texts; the
                // success message then stays away.
                const bool drawn = controller_.act(texts, [this](Session&) {
                    controller_.redraw([this] { plot_bode(); });
                    return Outcome::success({});
                });
                if (drawn)
                        controller_.set_status(QStringLiteral("Response measured: a logarithmic sweep through the "
                                                          "applied filter, drawn as \"Measured (sweep)\""));
            };
        });
    // refuse_while_working() is called for its effect. Its answer is dropped, since this path
    // returns either way.
    if (!started) {
        (void)controller_.refuse_while_working();
        return;
    }
    controller_.set_status(QStringLiteral("Measuring the response with a sweep..."));
}

void BodeTab::update_design_fix()
{
    const SessionState& s = controller_.state();
    std::vector<MissedFeature> missed;
    // Looked for only when the filter was applied to a recording; otherwise the list stays empty
    // and the button is hidden.
    if (s.current_filter && s.sample_rate && s.filtered_audio)
        missed = missed_features(*s.current_filter, *s.sample_rate, s.design_freq_hz);
    if (missed.empty()) {
        design_fix_->hide();
        return;
    }
    // There is a single design frequency, so only the first missed feature is offered. The member
    // keeps the unrounded value for the click, while the button shows a short form.
    design_fix_hz_ = missed.front().analog_hz;
    design_fix_->setText(QStringLiteral("Set the design frequency to %1 Hz (the %2 of H(s))")
                             .arg(QString::fromStdString(short_number(design_fix_hz_)),
                                  QString::fromStdString(feature_kind_name(missed.front().kind))));
    design_fix_->show();
}

// The filter is captured by value, as the drawing may happen long after the caller's reference has
// ended.
void BodeTab::preview(const AnalogFilter& filter)
{
    // Hidden behind the Poles & Zeros tab during a drag: drawn once shown.
    // An H being dragged that cannot be drawn stops no action: the status
    // line says why the plot does not follow it.
    drawing_.request([this, filter] {
        try {
            draw(filter);
        } catch (const Error& e) {
            controller_.set_status(QStringLiteral("The Bode plot cannot show this H(s): ") + QString::fromUtf8(e.what()));
        }
    });
}

void BodeTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    drawing_.flush();
}

void BodeTab::draw(const AnalogFilter& filter)
{
    bode_fig_->clear_figure();
    const SessionState& s = controller_.state();
    // Without a rate the grid has no upper end, so the figure stays cleared.
    if (!s.sample_rate)
        return;
    // The measurement belongs to the filter it measured, as applied now.
    const std::optional<DigitalDesign> design = digital_design_of(s);
    const MeasuredResponse* measured = nullptr;
    // The comparison is with the filter being drawn, not the session's. During a drag the measured
    // curve therefore disappears, but preview() leaves measured_ in place, and the curve returns
    // if the applied filter is drawn again unchanged.
    if (measured_ && design && measured_->filter == filter && measured_->design.sample_rate_hz == design->sample_rate_hz &&
        measured_->design.design_freq_hz == design->design_freq_hz)
        measured = &measured_->response;
    // An Error from the second attempt is not caught here. It reaches the caller, which is either
    // the redraw of an action or the handler in preview().
    try {
        draw_bode(*bode_fig_, filter, *s.sample_rate, design, measured);
    } catch (const Error&) {
        // The transform refused H (the result then came from a fallback
        // of the application): H(s) alone.
        draw_bode(*bode_fig_, filter, *s.sample_rate);
    }
    draw_bode_overlays(*bode_fig_, bode_overlays(controller_.session().kept_designs()), *s.sample_rate);
    if (const auto& limits = shown_template_.limits()) {
        // Computed for the filter being drawn, so the analog margins follow a drag.
        const TemplateMargins margins = template_margins(*limits, filter, digital_design_of(s));
        draw_design_template(*bode_fig_, {*limits, margins.analog, margins.applied});
    }
}

void BodeTab::show_changes(const Changes& changes)
{
    // A measurement of another filter, design frequency or rate is gone.
    const SessionState& s = controller_.state();
    const std::optional<DigitalDesign> design = digital_design_of(s);
    // The test of `design` has to stand first, as it guards the dereferences after it. A sweep
    // taken at 44100 Hz, for example, is dropped once a 48000 Hz recording is in place.
    if (measured_ && !(design && measured_->filter == *s.current_filter &&
                       measured_->design.sample_rate_hz == design->sample_rate_hz &&
                       measured_->design.design_freq_hz == design->design_freq_hz))
        measured_.reset();
    measure_button_->setEnabled(design.has_value());
    // Comes after the reset above, so the redraw cannot pick up an outdated measurement.
    if (changes.filter || changes.recording || changes.kept_designs)
        controller_.redraw([this] { plot_bode(); });
}

}  // namespace sorvane
