// Design from a pass/stop template. Targets: designing and applying a
// filter of denominator degree 20 to a three-minute 44.1 kHz recording under
// 200 ms; the work of one keystroke in the design dialog (the order
// estimate, the design, its coefficient check and both margins) under 30 ms.
#include "dsp/design_form.h"
#include "dsp/filter_application.h"
#include "dsp/filter_design.h"
#include "bench_recordings.h"

#include <benchmark/benchmark.h>

namespace {

using namespace sorvane;

constexpr int rate = bench::recording_rate;
using bench::three_minutes;

const Samples& recording()
{
    static const Samples samples = bench::three_minutes_of_noise();
    return samples;
}

// Requests of denominator degree 20: a Butterworth low-pass of order 20 and
// a Chebyshev I band-pass of order 10; and a typical minimum-order one.
DesignRequest request(int which)
{
    DesignRequest r;
    r.sample_rate_hz = rate;
    switch (which) {
    case 0:
        r.family = FilterFamily::butterworth;
        r.limits = {FilterBand::lowpass, {1000.0}, {2000.0}, 1.0, 40.0};
        r.order = 20;
        break;
    case 1:
        r.family = FilterFamily::chebyshev1;
        r.limits = {FilterBand::bandpass, {300.0, 3400.0}, {200.0, 5000.0}, 1.0, 40.0};
        r.order = 10;
        break;
    default:
        r.family = FilterFamily::elliptic;
        r.limits = {FilterBand::bandstop, {40.0, 70.0}, {48.0, 52.0}, 0.5, 40.0};
        break;
    }
    return r;
}

void BM_DesignAndApplyDegree20(benchmark::State& state)
{
    const Samples& x = recording();
    const DesignRequest r = request(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const DesignResult design = design_filter(r);
        benchmark::DoNotOptimize(apply_filter(design.filter, x, rate, design.design_freq_hz));
    }
    state.SetLabel(state.range(0) == 0 ? "Butterworth low-pass, order 20" : "Chebyshev I band-pass, order 10");
}
BENCHMARK(BM_DesignAndApplyDegree20)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the dialog does on each keystroke: read the form and design, with the
// coefficient check and both margins (preview_design).
void BM_DesignKeystroke(benchmark::State& state)
{
    const DesignRequest r = request(static_cast<int>(state.range(0)));
    DesignForm form;
    form.family = r.family;
    form.band = r.limits.band;
    const auto join = [](const std::vector<double>& edges) {
        std::string text;
        for (const double e : edges)
            text += (text.empty() ? "" : ", ") + std::to_string(e);
        return text;
    };
    form.pass_text = join(r.limits.pass_hz);
    form.stop_text = join(r.limits.stop_hz);
    form.ripple_text = std::to_string(r.limits.ripple_db);
    form.attenuation_text = std::to_string(r.limits.attenuation_db);
    form.minimum_order = r.order == 0;
    form.order = r.order;
    form.sample_rate_hz = rate;
    for (auto _ : state) {
        const DesignPreview preview = preview_design(form);
        if (!preview.result)
            state.SkipWithError(preview.error.c_str());
        benchmark::DoNotOptimize(preview);
    }
    state.SetLabel(state.range(0) == 0   ? "Butterworth low-pass, order 20"
                   : state.range(0) == 1 ? "Chebyshev I band-pass, order 10"
                                         : "elliptic band-stop, minimum order");
}
BENCHMARK(BM_DesignKeystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
