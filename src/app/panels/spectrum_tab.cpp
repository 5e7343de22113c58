#include "app/panels/spectrum_tab.h"

#include "app/controller.h"
#include "app/panels/kept_design_overlays.h"
#include "app/panels/prepared_spectra.h"
#include "dsp/curve_index.h"
#include "dsp/figure_text.h"
#include "dsp/spectrum.h"
#include "figures/figure.h"
#include "figures/design_overlays.h"
#include "figures/figure_builders.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace sorvane {

SpectrumTab::SpectrumTab(Controller& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), spectra_(std::make_unique<SpectrumCalculator>()),
      prepared_(std::make_shared<PreparedSpectra>())
{
    // After a long change the transforms are the worker's; the kept
    // designs' spectra too (each is computed once and shared).
    controller_.add_preparation([prepared = prepared_](const Session& next, Progress& progress) {
        const SessionState& s = next.state();
        for (const SampleBuffer& signal : {s.working_signal, s.filtered_audio}) {
            progress.check();
            prepared->prepare(signal, s.spectrum_window);
            (void)curve_index(prepared->find(signal, s.spectrum_window));
        }
        const SampleBuffer working_db = prepared->find(s.working_signal, s.spectrum_window);
        const SampleBuffer filtered_db = prepared->find(s.filtered_audio, s.spectrum_window);
        if (working_db && filtered_db)
            (void)kept_mean_spectral_change_db(working_db, filtered_db);
        for (const KeptDesign& kept : next.kept_designs()) {
            progress.check();
            (void)curve_index(kept.spectrum_db());
        }
    });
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
    toggles_layout->addSpacing(16);
    auto* window_label = new QLabel(QStringLiteral("window:"), toggles);
    window_choice_ = new QComboBox(toggles);
    window_choice_->setObjectName(QStringLiteral("spectrum_window_choice"));
    for (const SpectrumWindow window : {SpectrumWindow::hann, SpectrumWindow::rectangular})
        window_choice_->addItem(QString::fromUtf8(spectrum_window_name(window)), static_cast<int>(window));
    window_choice_->setToolTip(QStringLiteral("The window both spectra are taken through. Hann keeps each tone "
                                              "within a few bins; Rectangular (no window) lets every tone leak "
                                              "into the whole spectrum, so a cut can look like a boost"));
    window_label->setBuddy(window_choice_);
    toggles_layout->addWidget(window_label);
    toggles_layout->addWidget(window_choice_);
    toggles_layout->addStretch(1);
    layout->addWidget(toggles);
    connect(log_frequency_toggle_, &QCheckBox::toggled, this, [this] { redraw_for_toggle(); });
    connect(true_gain_toggle_, &QCheckBox::toggled, this, [this] { redraw_for_toggle(); });
    connect(window_choice_, &QComboBox::activated, this, [this](int index) {
        const auto window = static_cast<SpectrumWindow>(window_choice_->itemData(index).toInt());
        static const ActionTexts texts{QString(), QStringLiteral("Could not change the spectrum's window: ")};
        controller_.perform(texts, [window](Session& session) { return session.set_spectrum_window(window); });
    });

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
    {
        const QSignalBlocker quiet(window_choice_);
        window_choice_->setCurrentIndex(window_choice_->findData(static_cast<int>(s.spectrum_window)));
    }
    if (!s.working_signal)
        return;
    const SpectrumOptions options{log_frequency_toggle_->isChecked(), true_gain_toggle_->isChecked(), s.output_scale,
                                  s.spectrum_window};
    const SampleBuffer working_db = prepared_->find(s.working_signal, s.spectrum_window);
    const SampleBuffer filtered_db = prepared_->find(s.filtered_audio, s.spectrum_window);
    if (working_db && (filtered_db || !s.filtered_audio))
        draw_spectrum(*spectrum_fig_,
                      SpectrumPlotInput{working_db, filtered_db, s.working_signal->size(), s.sample_rate.value_or(0),
                                        s.has_noise, s.noise_info},
                      options);
    else
        draw_spectrum(*spectrum_fig_,
                      {s.working_signal, s.filtered_audio, s.sample_rate.value_or(0), s.has_noise, s.noise_info},
                      *spectra_, options);
    draw_spectrum_overlays(*spectrum_fig_,
                           spectrum_overlays(controller_.session().kept_designs(), true_gain_toggle_->isChecked(),
                                             s.spectrum_window),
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
    if (changes.working_signal || changes.filtered_result || changes.kept_designs || changes.spectrum_window)
        controller_.redraw([this] { plot_spectrum(); });
}

}  // namespace sorvane
