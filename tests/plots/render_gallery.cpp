// Renders every figure in every state to PNG files for a visual check:
//   render_gallery OUTPUT_FOLDER
// Screen pictures come from QWidget::grab() at 1000 x 600, export pictures
// from the 300 dpi export. Not a test: it asserts nothing, it draws.
#include "audio/noise.h"
#include "filter/coefficient_parser.h"
#include "filter/filter_application.h"
#include "filter/presets.h"
#include "plots/figure.h"
#include "plots/figure_builders.h"
#include "plots/figure_export.h"
#include "analysis/spectrum.h"

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>

using namespace sorvane;

namespace {

// Sums one unit sine per frequency, then scales the sum so that its largest absolute sample is
// 0.95. The sum must be nonzero somewhere, because the scaling divides by the measured peak.
SampleBuffer tones(int rate, double seconds, std::initializer_list<double> freqs)
{
    // The product is cut to a whole count: 8000 Hz for 3.0 s gives 24000 samples.
    Samples s(static_cast<std::size_t>(rate * seconds));
    for (std::size_t m = 0; m < s.size(); ++m) {
        double v = 0;
        for (const double f : freqs)
            v += std::sin(2 * std::numbers::pi * f * static_cast<double>(m) / rate);
        s[m] = static_cast<float>(v);
    }
    // The peak is measured, not taken as the number of tones, since the sines need not reach their
    // maxima at the same sample.
    float peak = 0;
    for (const float v : s)
        peak = std::max(peak, std::abs(v));
    for (float& v : s)
        v = v / peak * 0.95f;
    return make_buffer(std::move(s));
}

// The key must name an existing preset, because the pointer found is used directly.
AnalogFilter preset_filter(std::string_view key)
{
    const Preset* p = find_preset(key);
    return {parse_coefficients(p->numerator), parse_coefficients(p->denominator)};
}

// Writes NAME_screen.png, and NAME_export.png as well when asked for and the figure has a plot
// area. The suffixes keep the two pictures apart in one folder.
void save(Figure& fig, const std::string& dir, const std::string& name, bool also_export)
{
    fig.grab().save(QString::fromStdString(dir + "/" + name + "_screen.png"));
    if (also_export && fig.has_plot_area())
        export_png(fig, dir + "/" + name + "_export.png");
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before any widget, so this must come before the Figure.
    QApplication app(argc, argv);
    const std::string dir = argc > 1 ? argv[1] : ".";
    // One figure serves every picture, so each one must be saved before the next draw call.
    Figure fig;
    fig.resize(1000, 600);
    SpectrumCalculator spectra;
    // The fixed seed starts every run from the same generator state. Both recordings draw from
    // this one generator, so their order affects the noise of the second.
    std::mt19937_64 rng(7);

    save(fig, dir, "empty", false);
    struct Recording {
        const char* name;
        int rate;
        SampleBuffer clean;
    };
    // Each tone lies below half its sample rate: 2500 under 4000 Hz, and 12000 under 22050 Hz.
    const Recording recordings[] = {
        {"8k", 8000, tones(8000, 3.0, {200, 1000, 2500})},
        {"44k", 44100, tones(44100, 12.0, {60, 440, 5000, 12000})},
    };
    const AnalogFilter band_stop = preset_filter("bandstop");
    for (const Recording& r : recordings) {
        const NoiseResult noisy = add_noise(*r.clean, {NoiseMode::snr, 20.0}, rng);
        const SampleBuffer noisy_buf = make_buffer(noisy.samples);
        const SampleBuffer filtered_clean = apply_filter(band_stop, *r.clean, r.rate, 1.0);
        const SampleBuffer filtered_noisy = apply_filter(band_stop, *noisy_buf, r.rate, 1.0);
        // The order must match names below. Index 3, with both noise and a filtered signal, is the
        // state that is also exported and zoomed.
        const AudioPlotInput states[] = {
            {r.clean, nullptr, r.rate, false, ""},
            {noisy_buf, nullptr, r.rate, true, noisy.info},
            {r.clean, filtered_clean, r.rate, false, ""},
            {noisy_buf, filtered_noisy, r.rate, true, noisy.info},
        };
        const char* names[] = {"clean", "noisy", "filtered", "noisy_filtered"};
        for (int i = 0; i < 4; ++i) {
            const std::string base = std::string(r.name) + "_" + names[i];
            draw_spectrum(fig, states[i], spectra);
            save(fig, dir, "spectrum_" + base, i == 3);
            draw_waveform(fig, states[i]);
            save(fig, dir, "waveform_" + base, i == 3);
            if (i == 3) {
                // Zoomed in far enough that the samples themselves are drawn.
                fig.axisRect(0)->axis(QCPAxis::atBottom)->setRange(1.0, 1.01);
                fig.replot();
                save(fig, dir, "waveform_zoomed_" + base, false);
                // The zoomed waveform still occupies the shared figure, so the spectrum is drawn
                // again before its own axis is narrowed.
                draw_spectrum(fig, states[i], spectra);
                fig.axisRect(0)->axis(QCPAxis::atBottom)->setRange(180, 260);
                fig.replot();
                save(fig, dir, "spectrum_zoomed_" + base, false);
            }
        }
    }
    for (const Preset& p : presets()) {
        const AnalogFilter filter{parse_coefficients(p.numerator), parse_coefficients(p.denominator)};
        for (const int rate : {8000, 44100}) {
            draw_bode(fig, filter, rate);
            save(fig, dir, "bode_" + std::string(p.key) + "_" + std::to_string(rate), rate == 44100);
        }
    }
    // Coefficients run from the highest power down, so this is 1 / (s + 1).
    draw_bode(fig, {{1}, {1, 1}}, 44100);
    save(fig, dir, "bode_default_44100", false);
    draw_bode(fig, {{1}, {1, 2, 2, 1}}, 44100);
    save(fig, dir, "bode_third_order_44100", false);
    std::puts("done");
    return 0;
}
