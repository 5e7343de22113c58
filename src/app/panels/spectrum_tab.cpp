#include "app/panels/spectrum_tab.h"

#include "dsp/spectrum.h"
#include "app/controller.h"
#include "app/panels/kept_design_overlays.h"
#include "figures/figure.h"
#include "figures/design_overlays.h"
#include "figures/figure_builders.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sorvane {

SpectrumTab::SpectrumTab(Controller& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), spectra_(std::make_unique<SpectrumCalculator>())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toggles = new QWidget(this);
    auto* toggles_layout = new QHBoxLayout(toggles);
    toggles_layout->setContentsMargins(8, 4, 8, 4);
    log_frequency_toggle_ = new QCheckBox(QStringLiteral("log frequency"), toggles);
    log_frequency_toggle_->setObjectName(QStringLiteral("log_frequency_toggle"));
    log_frequency_toggle_->setToolTip(QStringLiteral("Logarithmic frequency axis, so that low frequencies such as "
                                                     "50 Hz hum get room"));
    true_gain_toggle_ = new QCheckBox(QStringLiteral("true gain"), toggles);
    true_gain_toggle_->setObjectName(QStringLiteral("true_gain_toggle"));
    true_gain_toggle_->setToolTip(QStringLiteral("Draw the filtered spectrum before the output is scaled to a peak "
                                                 "of 0.95, so that a cut shows as a cut"));
    toggles_layout->addWidget(log_frequency_toggle_);
    toggles_layout->addWidget(true_gain_toggle_);
    toggles_layout->addStretch(1);
    layout->addWidget(toggles);
    connect(log_frequency_toggle_, &QCheckBox::toggled, this, [this] { redraw_for_toggle(); });
    connect(true_gain_toggle_, &QCheckBox::toggled, this, [this] { redraw_for_toggle(); });

    spectrum_fig_ = new Figure(this);
    spectrum_fig_->setObjectName(QStringLiteral("spectrum_fig"));
    layout->addWidget(spectrum_fig_, 1);

    connect(&controller_, &Controller::changed, this, &SpectrumTab::show_changes);
    controller_.add_exported_figure("frequency_spectrum", [this] { return spectrum_fig_; });
}

SpectrumTab::~SpectrumTab() = default;

void SpectrumTab::plot_spectrum()
{
    spectrum_fig_->clear_figure();
    const SessionState& s = controller_.state();
    if (!s.working_signal)
        return;
    draw_spectrum(*spectrum_fig_,
                  {s.working_signal, s.filtered_audio, s.sample_rate.value_or(0), s.has_noise, s.noise_info},
                  *spectra_,
                  SpectrumOptions{log_frequency_toggle_->isChecked(), true_gain_toggle_->isChecked(),
                                  s.output_scale});
    draw_spectrum_overlays(*spectrum_fig_,
                           spectrum_overlays(controller_.session().kept_designs(), true_gain_toggle_->isChecked()),
                           s.working_signal->size(), s.sample_rate.value_or(0));
}

void SpectrumTab::redraw_for_toggle()
{
    static const ActionTexts texts{QString(), QStringLiteral("Could not draw the spectrum: ")};
    controller_.act(texts, [this](Session&) {
        plot_spectrum();
        return Outcome::success({});
    });
}

void SpectrumTab::show_changes(const Changes& changes)
{
    if (changes.working_signal || changes.filtered_result || changes.kept_designs)
        controller_.redraw([this] { plot_spectrum(); });
}

}  // namespace sorvane
