#include "app/sorvane.h"

#include "plots/figure.h"
#include "plots/figure_builders.h"
#include "analysis/spectrum.h"

#include <iostream>

namespace sorvane {

namespace {

Figure* make_figure(const char* name)
{
    auto* figure = new Figure;
    figure->setObjectName(QLatin1String(name));
    return figure;
}

}  // namespace

QWidget* Sorvane::make_spectrum_tab()
{
    spectra_ = std::make_shared<SpectrumCalculator>();
    spectrum_fig_ = make_figure("spectrum_fig");
    return spectrum_fig_;
}

QWidget* Sorvane::make_bode_tab()
{
    bode_fig_ = make_figure("bode_fig");
    return bode_fig_;
}

QWidget* Sorvane::make_time_tab()
{
    time_fig_ = make_figure("time_fig");
    return time_fig_;
}

// A failure propagates to the calling operation, which reports it; the
// figure then keeps what was drawn so far.
void Sorvane::plot_spectrum()
{
    spectrum_fig_->clear_figure();
    if (!state_.original_audio)
        return;
    draw_spectrum(*spectrum_fig_,
                  {state_.original_audio, state_.filtered_audio, state_.sample_rate.value_or(0),
                   state_.has_noise, state_.noise_info},
                  *spectra_);
}

// Failures are reported on standard output only; the calling filter
// application goes on.
void Sorvane::plot_bode()
{
    bode_fig_->clear_figure();
    if (!state_.current_filter)
        return;
    try {
        draw_bode(*bode_fig_, *state_.current_filter, state_.sample_rate.value());
    } catch (const std::exception& e) {
        std::cout << "Bode plot error: " << e.what() << std::endl;
    }
}

void Sorvane::plot_time_domain()
{
    time_fig_->clear_figure();
    if (!state_.original_audio)
        return;
    draw_waveform(*time_fig_,
                  {state_.original_audio, state_.filtered_audio, state_.sample_rate.value_or(0),
                   state_.has_noise, state_.noise_info});
}

}  // namespace sorvane
