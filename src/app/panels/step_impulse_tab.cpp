#include "app/panels/step_impulse_tab.h"

#include "app/controller.h"
#include "app/panels/applied_filter.h"
#include "base/error.h"
#include "figures/figure.h"
#include "figures/figure_builders.h"

#include <QLabel>
#include <QVBoxLayout>


namespace sorvane {

StepImpulseTab::StepImpulseTab(Controller& controller, QWidget* parent)
    : QWidget(parent), controller_(controller)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("step_impulse_note"));
    note_->setWordWrap(true);
    note_->setContentsMargins(10, 10, 10, 10);
    note_->hide();
    layout->addWidget(note_);
    step_impulse_fig_ = new Figure(this);
    step_impulse_fig_->setObjectName(QStringLiteral("step_impulse_fig"));
    layout->addWidget(step_impulse_fig_, 1);

    connect(&controller_, &Controller::changed, this, &StepImpulseTab::show_changes);
    connect(&controller_, &Controller::previewing, this, &StepImpulseTab::preview);
    connect(&controller_, &Controller::preview_ended, this,
            [this] { controller_.redraw([this] { plot_step_impulse(); }); });
}

void StepImpulseTab::plot_step_impulse()
{
    drawing_.request([this] { draw_session(); });
}

void StepImpulseTab::draw_session()
{
    const SessionState& s = controller_.state();
    if (!s.current_filter) {
        step_impulse_fig_->clear_figure();
        note_->hide();
        step_impulse_fig_->refresh();
        return;
    }
    draw(*s.current_filter);
}

void StepImpulseTab::preview(const AnalogFilter& filter)
{
    // Hidden behind the Poles & Zeros tab during a drag: drawn once shown.
    drawing_.request([this, filter] { draw(filter); });
}

void StepImpulseTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    drawing_.flush();
}

void StepImpulseTab::draw(const AnalogFilter& filter)
{
    step_impulse_fig_->clear_figure();
    note_->hide();
    const SessionState& s = controller_.state();
    try {
        try {
            draw_step_impulse(*step_impulse_fig_, filter, digital_design_of(s));
        } catch (const Error&) {
            // The transform refused H (the result then came from a fallback
            // of the application): the analog responses alone.
            draw_step_impulse(*step_impulse_fig_, filter);
        }
    } catch (const Error& e) {
        // An improper H has no step response: nothing to draw, which is no
        // failure of the action that applied it.
        step_impulse_fig_->clear_figure();
        step_impulse_fig_->refresh();
        note_->setText(QStringLiteral("No step or impulse response to draw: ") + QString::fromUtf8(e.what()));
        note_->show();
    }
}

void StepImpulseTab::show_changes(const Changes& changes)
{
    if (changes.filter || changes.recording)
        controller_.redraw([this] { plot_step_impulse(); });
}

}  // namespace sorvane
