// Speed of the figures on a three-minute 44.1 kHz recording (7,938,000
// samples), drawn on the offscreen platform at the nominal 1000 x 600 size.
// Run: QT_QPA_PLATFORM=offscreen build/.../bench/bench_plots
#include "figures/figure.h"
#include "figures/figure_builders.h"
#include "figures/figure_export.h"
#include "figures/playback_marks.h"
#include "dsp/measured_response.h"
#include "dsp/spectrum.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>
#include <random>

using namespace sorvane;

namespace {

constexpr int rate = 44100;
constexpr std::size_t three_minutes = 180 * static_cast<std::size_t>(rate);

SampleBuffer noisy_tones(std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    Samples s(three_minutes);
    for (std::size_t m = 0; m < s.size(); ++m) {
        const double t = static_cast<double>(m) / rate;
        s[m] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t)
                                  + 0.3 * std::sin(2 * std::numbers::pi * 5000 * t))
               + noise(rng);
    }
    return make_buffer(std::move(s));
}

const SampleBuffer& working()
{
    static const SampleBuffer buffer = noisy_tones(1);
    return buffer;
}

const SampleBuffer& filtered()
{
    static const SampleBuffer buffer = noisy_tones(2);
    return buffer;
}

// A fresh copy: a new buffer, so no spectrum is found in the calculator.
SampleBuffer copy_of(const SampleBuffer& b)
{
    return make_buffer(*b);
}

Figure& figure()
{
    static Figure* fig = [] {
        auto* f = new Figure;
        f->resize(Figure::nominal_width_px, Figure::nominal_height_px);
        f->show();
        return f;
    }();
    return *fig;
}

AudioPlotInput state(SampleBuffer w, SampleBuffer f)
{
    return {std::move(w), std::move(f), rate, true, "SNR: 20.0 dB"};
}

// After "Apply Custom Filter": the working signal's spectrum is known, the
// filtered one is new.
void BM_SpectrumFigure_AfterFilter(benchmark::State& st)
{
    SpectrumCalculator spectra;
    draw_spectrum(figure(), state(working(), copy_of(filtered())), spectra);
    for (auto _ : st) {
        st.PauseTiming();
        SampleBuffer f = copy_of(filtered());
        st.ResumeTiming();
        draw_spectrum(figure(), state(working(), f), spectra);
    }
}

// Both signals new (both transforms), with the plan for this length kept.
void BM_SpectrumFigure_BothTransforms(benchmark::State& st)
{
    SpectrumCalculator spectra;
    draw_spectrum(figure(), state(working(), filtered()), spectra);
    for (auto _ : st) {
        st.PauseTiming();
        SampleBuffer w = copy_of(working());
        SampleBuffer f = copy_of(filtered());
        st.ResumeTiming();
        draw_spectrum(figure(), state(w, f), spectra);
    }
}

// First drawing for a new length: plan, both transforms, curves.
void BM_SpectrumFigure_Cold(benchmark::State& st)
{
    for (auto _ : st) {
        SpectrumCalculator spectra;
        draw_spectrum(figure(), state(working(), filtered()), spectra);
    }
}

void BM_WaveformFigure(benchmark::State& st)
{
    for (auto _ : st)
        draw_waveform(figure(), state(working(), filtered()));
}

void BM_BodeFigure(benchmark::State& st)
{
    const AnalogFilter band_stop{{1, 0, 1}, {1, 0.1, 1}};
    for (auto _ : st)
        draw_bode(figure(), band_stop, rate);
}

// The Bode figure with the applied digital response beside H(s).
void BM_BodeFigure_BothResponses(benchmark::State& st)
{
    const AnalogFilter band_stop{{1, 0, 1}, {1, 0.1, 1}};
    for (auto _ : st)
        draw_bode(figure(), band_stop, rate, DigitalDesign{rate, 1.0});
}

// "Measure" on the Bode tab: the sweep through the applied filter and the
// figure with its third curve, as the window does it on the GUI thread.
// The 50 Hz notch rings out within its 10 s limit; the presets' 0.16 Hz
// resonance takes the whole limit.
void BM_MeasureAndDraw(benchmark::State& st, AnalogFilter filter, double design_freq_hz)
{
    const DigitalDesign design{rate, design_freq_hz};
    for (auto _ : st) {
        const MeasuredResponse measured = measure_response(filter, design);
        draw_bode(figure(), filter, rate, design, &measured);
    }
}
BENCHMARK_CAPTURE(BM_MeasureAndDraw, notch_50_hz, AnalogFilter{{1, 0, 98696.044}, {1, 31.4159, 98696.044}}, 50.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_MeasureAndDraw, band_stop_preset, AnalogFilter{{1, 0, 1}, {1, 0.1, 1}}, 1.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_StepImpulseFigure(benchmark::State& st)
{
    const AnalogFilter band_stop{{1, 0, 1}, {1, 0.1, 1}};
    for (auto _ : st)
        draw_step_impulse(figure(), band_stop, DigitalDesign{rate, 1.0});
}

void BM_ZoomRedraw_Bode(benchmark::State& st)
{
    draw_bode(figure(), {{1, 0, 1}, {1, 0.1, 1}}, rate, DigitalDesign{rate, 1.0});
    QCPAxis* x = figure().axisRect(0)->axis(QCPAxis::atBottom);
    bool in = true;
    for (auto _ : st) {
        x->scaleRange(in ? 0.8 : 1.25, 1.0);
        in = !in;
        figure().replot(QCustomPlot::rpImmediateRefresh);
    }
}

// Toggling a spectrum view: a redraw from the remembered spectra (no new
// transform), drawn on screen.
void BM_ToggleSpectrumView(benchmark::State& st, bool toggle_log)
{
    SpectrumCalculator spectra;
    const AudioPlotInput input = state(working(), filtered());
    draw_spectrum(figure(), input, spectra);
    bool on = false;
    for (auto _ : st) {
        on = !on;
        SpectrumOptions options{toggle_log && on, !toggle_log && on, 1.41};
        draw_spectrum(figure(), input, spectra, options);
        figure().replot(QCustomPlot::rpImmediateRefresh);
    }
}

// A wheel step on the spectrum: new range, envelopes recomputed, redrawn.
void BM_ZoomRedraw_Spectrum(benchmark::State& st)
{
    SpectrumCalculator spectra;
    draw_spectrum(figure(), state(working(), filtered()), spectra);
    QCPAxis* x = figure().axisRect(0)->axis(QCPAxis::atBottom);
    bool in = true;
    for (auto _ : st) {
        x->scaleRange(in ? 0.8 : 1.25, 5000.0);
        in = !in;
        figure().replot(QCustomPlot::rpImmediateRefresh);
    }
}

void BM_ZoomRedraw_Waveform(benchmark::State& st)
{
    draw_waveform(figure(), state(working(), filtered()));
    QCPAxis* x = figure().axisRect(0)->axis(QCPAxis::atBottom);
    bool in = true;
    for (auto _ : st) {
        x->scaleRange(in ? 0.8 : 1.25, 60.0);
        in = !in;
        figure().replot(QCustomPlot::rpImmediateRefresh);
    }
}

// One step of the playhead while a segment is marked: the marks' layer is
// repainted, not the curves (the tab does this about 30 times a second).
void BM_PlayheadMove_Waveform(benchmark::State& st)
{
    draw_waveform(figure(), state(working(), filtered()));
    PlaybackMarks marks(figure());
    marks.attach();
    marks.set_start(30.0);
    marks.set_segment(std::pair{30.0, 60.0});
    figure().replot(QCustomPlot::rpImmediateRefresh);
    double t = 30.0;
    for (auto _ : st) {
        t = t >= 60.0 ? 30.0 : t + 0.033;
        marks.set_playhead(t);
        marks.repaint();
        QCoreApplication::processEvents();   // the widget's repaint from the layer's buffer
    }
}

// Figure `which` (0 spectrum, 1 Bode, 2 waveform) of a filtered, noisy state.
void draw_one(Figure& fig, int which)
{
    SpectrumCalculator spectra;
    fig.resize(Figure::nominal_width_px, Figure::nominal_height_px);
    if (which == 0)
        draw_spectrum(fig, state(working(), filtered()), spectra);
    else if (which == 1)
        draw_bode(fig, {{1, 0, 1}, {1, 0.1, 1}}, rate, DigitalDesign{rate, 1.0});
    else
        draw_waveform(fig, state(working(), filtered()));
}

void BM_ExportOne(benchmark::State& st, int which)
{
    Figure fig;
    draw_one(fig, which);
    QTemporaryDir dir;
    for (auto _ : st)
        export_png(fig, dir.filePath("out.png").toStdString());
}

// The 300 dpi drawing alone, without the PNG encoding.
void BM_RenderOne(benchmark::State& st, int which)
{
    Figure fig;
    draw_one(fig, which);
    for (auto _ : st)
        benchmark::DoNotOptimize(render_figure(fig));
}

// "Save All Plots": the three 300 dpi PNG files of a filtered, noisy state.
void BM_SaveAllPlots(benchmark::State& st)
{
    Figure spectrum, bode, time;
    draw_one(spectrum, 0);
    draw_one(bode, 1);
    draw_one(time, 2);
    const NamedFigure figures[] = {
        {&spectrum, "frequency_spectrum"}, {&bode, "bode_plot"}, {&time, "time_domain"}};
    QTemporaryDir dir;
    for (auto _ : st)
        benchmark::DoNotOptimize(save_figures(figures, dir.path().toStdString()));
}

}  // namespace

BENCHMARK(BM_SpectrumFigure_AfterFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumFigure_BothTransforms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpectrumFigure_Cold)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WaveformFigure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodeFigure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BodeFigure_BothResponses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepImpulseFigure)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomRedraw_Bode)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToggleSpectrumView, log_frequency, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToggleSpectrumView, true_gain, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomRedraw_Spectrum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomRedraw_Waveform)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayheadMove_Waveform)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportOne, spectrum, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportOne, bode, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ExportOne, waveform, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderOne, spectrum, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderOne, bode, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RenderOne, waveform, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveAllPlots)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
