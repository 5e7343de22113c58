#include "app/panels/bode_tab.h"

#include "app/main_window.h"
#include "app/panels/applied_filter.h"
#include "app/panels/designs_panel.h"
#include "base/error.h"
#include "figures/figure.h"
#include "figures/design_overlays.h"
#include "figures/figure_builders.h"

#include <QVBoxLayout>

#include <exception>
#include <iostream>

namespace sorvane {

BodeTab::BodeTab(MainWindow& window, QWidget* parent) : QWidget(parent), window_(window)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bode_fig_ = new Figure(this);
    bode_fig_->setObjectName(QStringLiteral("bode_fig"));
    layout->addWidget(bode_fig_);
}

void BodeTab::plot_bode()
{
    // Cheap enough to draw at once, hidden or not.
    drawing_.cancel();
    const SessionState& s = window_.session().state();
    if (!s.current_filter) {
        bode_fig_->clear_figure();
        return;
    }
    draw(*s.current_filter);
}

void BodeTab::preview(const AnalogFilter& filter)
{
    // Hidden behind the Poles & Zeros tab during a drag: drawn once shown.
    drawing_.request([this, filter] { draw(filter); });
}

void BodeTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    drawing_.flush();
}

void BodeTab::draw(const AnalogFilter& filter)
{
    bode_fig_->clear_figure();
    const SessionState& s = window_.session().state();
    if (!s.sample_rate)
        return;
    try {
        try {
            draw_bode(*bode_fig_, filter, *s.sample_rate, digital_design_of(s));
        } catch (const Error&) {
            // The transform refused H (the result then came from a fallback
            // of the application): H(s) alone.
            draw_bode(*bode_fig_, filter, *s.sample_rate);
        }
        draw_bode_overlays(*bode_fig_, window_.designs_panel().bode_overlays(), *s.sample_rate);
    } catch (const std::exception& e) {
        std::cout << "Bode plot error: " << e.what() << std::endl;
    }
}

void BodeTab::show_changes(const Changes& changes)
{
    if (changes.filter || changes.recording || changes.kept_designs)
        window_.redraw([this] { plot_bode(); });
}

}  // namespace sorvane
