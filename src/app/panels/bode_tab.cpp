#include "app/panels/bode_tab.h"

#include "app/main_window.h"
#include "app/panels/designs_panel.h"
#include "plots/figure.h"
#include "plots/design_overlays.h"
#include "plots/figure_builders.h"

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
    bode_fig_->clear_figure();
    const SessionState& s = window_.session().state();
    if (!s.current_filter || !s.sample_rate)
        return;
    try {
        draw_bode(*bode_fig_, *s.current_filter, *s.sample_rate);
        draw_bode_overlays(*bode_fig_, window_.designs_panel().bode_overlays(), *s.sample_rate);
    } catch (const std::exception& e) {
        std::cout << "Bode plot error: " << e.what() << std::endl;
    }
}

void BodeTab::show_changes(const Changes& changes)
{
    if (changes.filter || changes.recording || changes.snapshots)
        window_.redraw([this] { plot_bode(); });
}

}  // namespace sorvane
