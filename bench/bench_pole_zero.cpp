// One frame of a root drag on the pole-zero figure: the root moves, H is
// expanded back to coefficients and both planes are drawn, for H up to
// order 10, on the offscreen platform at 1000 x 600 pixels.
// Run: QT_QPA_PLATFORM=offscreen build/.../bench/bench_pole_zero
#include "dsp/pole_zero.h"
#include "app/pole_zero/pole_zero_plot.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <numbers>

using namespace sorvane;

namespace {

// Butterworth low-pass of the given order at 1 kHz, with as many zeros at
// -2 kHz as half its order: poles and zeros, real roots and pairs.
AnalogFilter test_filter(int order)
{
    const double wc = 2 * std::numbers::pi * 1000.0;
    std::vector<RootGroup> poles;
    for (int k = 0; k < order / 2; ++k) {
        const double angle = std::numbers::pi * (2.0 * k + 1.0 + order) / (2.0 * order);
        poles.push_back({std::polar(wc, angle), 1});
    }
    if (order % 2 == 1)
        poles.push_back({{-wc, 0.0}, 1});
    const std::vector<RootGroup> zeros{{{-2 * wc, 0.0}, order / 2}};
    return {expand_roots(zeros, 1.0), expand_roots(poles, 1.0)};
}

PoleZeroPlot& plot()
{
    static PoleZeroPlot* widget = [] {
        auto* w = new PoleZeroPlot;
        w->resize(1000, 600);
        w->show();
        QApplication::processEvents();
        w->set_sampling(44100, 1000.0);
        return w;
    }();
    return *widget;
}

void BM_DragFrame(benchmark::State& state)
{
    PoleZeroPlot& p = plot();
    p.set_filter(test_filter(static_cast<int>(state.range(0))));
    p.replot_now();
    const RootRef root{RootKind::pole, 0};
    const Complex start = p.form()->den.roots[0].value;
    p.begin_drag(root);
    int frame = 0;
    for (auto _ : state) {
        const double step = 1.0 + 0.01 * (frame++ % 50);
        p.drag_to(start * step, false);
        benchmark::DoNotOptimize(p.filter().den.data());
        p.replot_now();
    }
    p.end_drag();
}
BENCHMARK(BM_DragFrame)->Arg(2)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

// The core alone: move a root and expand the polynomial again.
void BM_MoveRoot(benchmark::State& state)
{
    const PoleZeroForm form = to_pole_zero(test_filter(static_cast<int>(state.range(0))));
    const Complex start = form.den.roots[0].value;
    int frame = 0;
    for (auto _ : state) {
        const RootEdit edit = move_root(form, {RootKind::pole, 0}, start * (1.0 + 0.01 * (frame++ % 50)), false);
        benchmark::DoNotOptimize(edit.form.den.coefficients.data());
    }
}
BENCHMARK(BM_MoveRoot)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
