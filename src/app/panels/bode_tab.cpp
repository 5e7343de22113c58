#include "app/panels/bode_tab.h"

#include "app/controller.h"
#include "app/design_specification.h"
#include "app/panels/applied_filter.h"
#include "base/error.h"
#include "figures/figure.h"
#include "app/panels/kept_design_overlays.h"
#include "figures/design_overlays.h"
#include "figures/figure_builders.h"

#include <QVBoxLayout>


namespace sorvane {

BodeTab::BodeTab(Controller& controller, DesignSpecification& specification, QWidget* parent)
    : QWidget(parent), controller_(controller), specification_(specification)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bode_fig_ = new Figure(this);
    bode_fig_->setObjectName(QStringLiteral("bode_fig"));
    layout->addWidget(bode_fig_);

    connect(&controller_, &Controller::changed, this, &BodeTab::show_changes);
    connect(&specification_, &DesignSpecification::changed, this, [this] { controller_.redraw([this] { plot_bode(); }); });
    connect(&controller_, &Controller::previewing, this, &BodeTab::preview);
    connect(&controller_, &Controller::preview_ended, this, [this] { controller_.redraw([this] { plot_bode(); }); });
    controller_.add_exported_figure("bode_plot", [this] { return figure(); });
}

void BodeTab::plot_bode()
{
    // Cheap enough to draw at once, hidden or not.
    drawing_.cancel();
    const SessionState& s = controller_.state();
    if (!s.current_filter) {
        bode_fig_->clear_figure();
        return;
    }
    draw(*s.current_filter);
}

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
    if (!s.sample_rate)
        return;
    try {
        draw_bode(*bode_fig_, filter, *s.sample_rate, digital_design_of(s));
    } catch (const Error&) {
        // The transform refused H (the result then came from a fallback
        // of the application): H(s) alone.
        draw_bode(*bode_fig_, filter, *s.sample_rate);
    }
    draw_bode_overlays(*bode_fig_, bode_overlays(controller_.session().kept_designs()), *s.sample_rate);
    if (const auto& spec = specification_.spec()) {
        const SpecificationMargins margins = specification_margins(*spec, filter, digital_design_of(s));
        draw_design_template(*bode_fig_, {*spec, margins.analog, margins.applied});
    }
}

void BodeTab::show_changes(const Changes& changes)
{
    if (changes.filter || changes.recording || changes.kept_designs)
        controller_.redraw([this] { plot_bode(); });
}

}  // namespace sorvane
