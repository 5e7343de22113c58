#include "app/panels/spectrum_tab.h"

#include "analysis/spectrum.h"
#include "app/main_window.h"
#include "app/panels/designs_panel.h"
#include "plots/figure.h"
#include "plots/design_overlays.h"
#include "plots/figure_builders.h"

#include <QVBoxLayout>

namespace sorvane {

SpectrumTab::SpectrumTab(MainWindow& window, QWidget* parent)
    : QWidget(parent), window_(window), spectra_(std::make_unique<SpectrumCalculator>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    spectrum_fig_ = new Figure(this);
    spectrum_fig_->setObjectName(QStringLiteral("spectrum_fig"));
    layout->addWidget(spectrum_fig_);
}

SpectrumTab::~SpectrumTab() = default;

void SpectrumTab::plot_spectrum()
{
    spectrum_fig_->clear_figure();
    const SessionState& s = window_.session().state();
    if (!s.original_audio)
        return;
    draw_spectrum(*spectrum_fig_,
                  {s.original_audio, s.filtered_audio, s.sample_rate.value_or(0), s.has_noise, s.noise_info},
                  *spectra_);
    draw_spectrum_overlays(*spectrum_fig_, window_.designs_panel().spectrum_overlays(), s.original_audio->size(),
                           s.sample_rate.value_or(0));
}

void SpectrumTab::show_changes(const Changes& changes)
{
    if (changes.working_signal || changes.filtered_result || changes.snapshots)
        window_.redraw([this] { plot_spectrum(); });
}

}  // namespace sorvane
