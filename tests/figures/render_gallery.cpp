// Renders every figure in every state to PNG files for a visual check:
//   render_gallery OUTPUT_FOLDER
// Screen pictures come from QWidget::grab() at 1000 x 600, export pictures
// from the 300 dpi export. Not a test: it asserts nothing, it draws.
#include "media/noise.h"
#include "dsp/coefficient_parser.h"
#include "dsp/filter_application.h"
#include "dsp/presets.h"
#include "dsp/filter_design.h"
#include "figures/design_overlays.h"
#include "figures/figure.h"
#include "figures/figure_builders.h"
#include "figures/figure_export.h"
#include "dsp/spectrum.h"

#include <QApplication>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace sorvane;

namespace {

SampleBuffer tones(int rate, double seconds, std::initializer_list<double> freqs)
{
    Samples s(static_cast<std::size_t>(rate * seconds));
    for (std::size_t m = 0; m < s.size(); ++m) {
        double v = 0;
        for (const double f : freqs)
            v += std::sin(2 * std::numbers::pi * f * static_cast<double>(m) / rate);
        s[m] = static_cast<float>(v);
    }
    float peak = 0;
    for (const float v : s)
        peak = std::max(peak, std::abs(v));
    // The peak has to be complete before this loop starts. With three tones the sum can come near
    // 3, and one common factor keeps their relative levels.
    for (float& v : s)
        v = v / peak * 0.95f;
    return make_buffer(std::move(s));
}

// The result of find_preset() is dereferenced at once, so the key must name an existing preset.
AnalogFilter preset_filter(std::string_view key)
{
    const Preset* p = find_preset(key);
    return {parse_coefficients(p->numerator), parse_coefficients(p->denominator)};
}

// The name is a stem: "empty" becomes empty_screen.png, and an export adds a second file ending in
// _export.png. A figure without a plot area gets no export even when one is asked for. The folder
// must exist already, as QPixmap::save() does not create it.
void save(Figure& fig, const std::string& dir, const std::string& name, bool also_export)
{
    fig.grab().save(QString::fromStdString(dir + "/" + name + "_screen.png"));
    if (also_export && fig.has_plot_area())
        export_png(fig, dir + "/" + name + "_export.png");
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt needs the application object before the first widget, so this stays above the figure.
    QApplication app(argc, argv);
    const std::string dir = argc > 1 ? argv[1] : ".";
    // One figure serves every picture. Each save must therefore come before the next draw call,
    // and view changes carry over until something resets them.
    Figure fig;
    fig.resize(1000, 600);
    SpectrumCalculator spectra;
    // The fixed seed repeats the noise from run to run. Three add_noise() calls share this
    // generator, so a new or moved call changes the noise in the pictures after it.
    std::mt19937_64 rng(7);

    save(fig, dir, "empty", false);
    struct Recording {
        const char* name;
        int rate;
        SampleBuffer clean;
    };
    // Every tone lies below half its sampling rate: 2500 Hz under 4000 Hz, and 12000 Hz under
    // 22050 Hz.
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
        // The order must match names below, since one index reads both. A null second entry means
        // that no filter has been applied.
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
            // Only the last state, noisy and filtered, is exported as well. For the first
            // recording it gives spectrum_8k_noisy_filtered_screen.png and its _export.png
            // partner.
            save(fig, dir, "spectrum_" + base, i == 3);
            draw_waveform(fig, states[i]);
            save(fig, dir, "waveform_" + base, i == 3);
            if (i == 3) {
                // Zoomed in far enough that the samples themselves are drawn.
                fig.axisRect(0)->axis(QCPAxis::atBottom)->setRange(1.0, 1.01);
                // Setting an axis range does not redraw a QCustomPlot, so the replot comes before
                // the grab. The 10 ms in view hold about 80 samples at 8000 Hz and 441 at 44100
                // Hz.
                fig.replot();
                save(fig, dir, "waveform_zoomed_" + base, false);
                // The figure still holds the zoomed waveform, so the spectrum is drawn anew before
                // its range is set. From 180 to 260 Hz the 8k recording shows its 200 Hz tone,
                // while the 44k one has no tone there.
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
    // Coefficients run from the highest power of s down, so this is 1 / (s + 1).
    draw_bode(fig, {{1}, {1, 1}}, 44100);
    save(fig, dir, "bode_default_44100", false);
    draw_bode(fig, {{1}, {1, 2, 2, 1}}, 44100);
    save(fig, dir, "bode_third_order_44100", false);

    // A design from a pass/stop template with its template: met, and
    // with too low an order.
    for (const int order : {0, 3}) {
        DesignRequest request;
        request.family = FilterFamily::elliptic;
        // Pass band 300 to 3400 Hz with at most 1 dB of loss, stop bands below 200 Hz and above
        // 5000 Hz with at least 40 dB.
        request.limits = {FilterBand::bandpass, {300.0, 3400.0}, {200.0, 5000.0}, 1.0, 40.0};
        request.sample_rate_hz = 44100;
        request.order = order;
        const DesignResult design = design_filter(request);
        // The digital curve takes the frequency the design itself returned, so that it shows the
        // same filter the margins were measured on.
        draw_bode(fig, design.filter, 44100, DigitalDesign{44100, design.design_freq_hz});
        // The template is laid over the Bode plot already in the figure, so it has to follow
        // draw_bode().
        draw_design_template(fig, {request.limits, design.analog, design.digital});
        save(fig, dir, order == 0 ? "bode_template_met" : "bode_template_missed", order == 0);
    }

    // Analog beside applied digital responses, and the step figure.
    const double w0 = 2 * std::numbers::pi * 50;
    // One filter with the sampling rate and design frequency of its digital form. The name is a
    // borrowed pointer and becomes part of the file names.
    struct Case {
        const char* name;
        AnalogFilter filter;
        int rate;
        double design_hz;
    };
    // The notches are (s² + w0²) / (s² + s w0/10 + w0²): zero gain at 50 Hz and a quality factor
    // of 10, so a band about 5 Hz wide. In the unstable case s² - 0.2 s + 1 has its roots at 0.1 ±
    // 0.995j, right of the imaginary axis, so its response grows. The last one is a second-order
    // Butterworth low-pass, with √2 times the cutoff in its middle term.
    std::vector<Case> cases = {
        {"notch50_fd7999_16k", {{1, 0, w0 * w0}, {1, w0 / 10, w0 * w0}}, 16000, 7999},
        {"notch50_fd50_16k", {{1, 0, w0 * w0}, {1, w0 / 10, w0 * w0}}, 16000, 50},
        {"highpass_1khz_44k", {{1, 0}, {1, 2 * std::numbers::pi * 1000}}, 44100, 1000},
        {"unstable_44k", {{1}, {1, -0.2, 1}}, 44100, 1},
        {"lowpass_default_8k", {{1}, {1, 1}}, 8000, 1},
        {"butter2_1khz_8k",
         {{std::pow(2 * std::numbers::pi * 1000, 2)},
          {1, std::sqrt(2.0) * 2 * std::numbers::pi * 1000, std::pow(2 * std::numbers::pi * 1000, 2)}},
         8000, 1000},
    };
    // Only the address of the key is stored, so its characters must end in a null and outlive this
    // loop.
    for (const Preset& p : presets())
        cases.push_back({p.key.data(),
                         {parse_coefficients(p.numerator), parse_coefficients(p.denominator)},
                         44100, 1.0});
    for (const Case& c : cases) {
        draw_bode(fig, c.filter, c.rate, DigitalDesign{c.rate, c.design_hz});
        // Wrapping the name in std::string compares the text; two plain pointers would compare
        // addresses.
        save(fig, dir, "bode2_" + std::string(c.name), std::string(c.name) == "notch50_fd7999_16k");
        // A step figure that cannot be drawn is reported by name and the loop goes on to the next
        // case. The Bode plot stands outside the try, so its picture is saved by then.
        try {
            draw_step_impulse(fig, c.filter, DigitalDesign{c.rate, c.design_hz});
            save(fig, dir, "step_" + std::string(c.name), std::string(c.name) == "butter2_1khz_8k");
        } catch (const std::exception& e) {
            std::printf("step %s: %s\n", c.name, e.what());
        }
    }
    // Before any recording: analog only.
    draw_step_impulse(fig, preset_filter("bandstop"));
    save(fig, dir, "step_bandstop_analog_only", false);

    // The spectrum's views, after a notch that the peak scaling lifts.
    {
        const int rate = 16000;
        const SampleBuffer hum =
            make_buffer(add_noise(*tones(rate, 4.0, {50, 440, 1000}), {NoiseMode::snr, 30.0}, rng).samples);
        const AnalogFilter notch{{1, 0, w0 * w0}, {1, w0 / 10, w0 * w0}};
        const Samples raw_in(hum->begin(), hum->end());
        const SampleBuffer filtered = apply_filter(notch, raw_in, rate, 50);
        // The true gain views take this factor back out, which lowers the filtered curve by 20
        // log10(1.5) = 3.52 dB.
        const double scale = 1.5;  // +3.5 dB, an example of the output's peak scaling
        for (const bool log_f : {false, true})
            for (const bool true_gain : {false, true}) {
                // The input is flagged as free of noise although hum was given some, so the
                // pictures carry no noise note.
                draw_spectrum(fig, {hum, filtered, rate, false, ""}, spectra,
                              SpectrumOptions{log_f, true_gain, scale});
                save(fig, dir,
                     std::string("spectrum_notch_") + (log_f ? "log" : "lin")
                         + (true_gain ? "_truegain" : "_played"),
                     false);
            }
        // Zoomed by the steering, then exported: the default view.
        fig.zoom_at(fig.axisRect(0)->rect().center(), 0.2, Qt::Horizontal);
        // The figure still holds the loop's last round, logarithmic frequency with true gain, and
        // that is the view zoomed here.
        fig.replot();
        save(fig, dir, "spectrum_notch_zoomed", true);
        draw_waveform(fig, {hum, filtered, rate, false, ""});
        // The corners are pixels counted from the top left of the plot area, with y growing
        // downwards: a box 200 wide and 150 high.
        fig.zoom_to_box(fig.axisRect(0)->rect().topLeft() + QPoint(100, 50),
                        fig.axisRect(0)->rect().topLeft() + QPoint(300, 200));
        fig.replot();
        save(fig, dir, "waveform_box_zoomed", false);
    }
    std::puts("done");
    // A chord over a 50 Hz hum through a notch at 50 Hz, true gain, through
    // either window; then the same notch designed at 7999 Hz on the Bode
    // plot, in the default range and fitted to H.
    {
        const int rate = 16000;
        Samples hum = take_samples(tones(rate, 4.0, {261.63, 329.63, 392.0}));
        // The chord peaks at 0.3 x 0.95 = 0.285 and the hum at 0.5, so the sum stays below 0.785
        // and cannot clip.
        for (std::size_t m = 0; m < hum.size(); ++m)
            hum[m] = 0.3f * hum[m] +
                     0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 50.0 * static_cast<double>(m) / rate));
        const SampleBuffer chord = make_buffer(std::move(hum));
        const double hum_w = 2 * std::numbers::pi * 50.0;
        const AnalogFilter notch{{1, 0, hum_w * hum_w}, {1, hum_w / 10, hum_w * hum_w}};
        // The scaled variant also returns the factor applied to the output, which the true gain
        // view below needs to undo it.
        const ScaledOutput out = apply_filter_scaled(notch, *chord, rate, 50.0);
        for (const SpectrumWindow window : {SpectrumWindow::hann, SpectrumWindow::rectangular}) {
            SpectrumOptions options;
            options.true_gain = true;
            options.output_scale = out.output_scale;
            options.window = window;
            draw_spectrum(fig, {chord, out.samples, rate, false, ""}, spectra, options);
            save(fig, dir, std::string("spectrum_notch_") + spectrum_window_name(window), false);
        }
        // The bilinear transform is exact only at its design frequency. Matched at 7999 Hz, just
        // under fs/2 = 8000 Hz, it moves the 50 Hz notch to about 7840 Hz.
        draw_bode(fig, notch, rate, DigitalDesign{rate, 7999.0});
        save(fig, dir, "bode_notch_moved", true);
        fig.choose_alternative_view(true);
        save(fig, dir, "bode_notch_moved_fit", false);
        // Less than a decade is in view here, where a logarithmic axis has few powers of ten to
        // label.
        fig.axisRect(0)->axis(QCPAxis::atBottom)->setRange(4000, 7000);
        fig.replot();
        save(fig, dir, "bode_notch_moved_panned", false);
        // The chosen view outlasts a redraw, so it is switched back before the next plot, which
        // would otherwise open fitted to H.
        fig.choose_alternative_view(false);
        draw_bode(fig, notch, rate, DigitalDesign{rate, 50.0});
        save(fig, dir, "bode_notch_designed_at_50", false);
    }
    return 0;
}
