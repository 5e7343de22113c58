#include "dsp/spectrum.h"

#include "dsp/four_step_fft.h"
#include "base/huge_pages.h"

#include <fftw3.h>

#include <cmath>
#include <future>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

namespace sorvane {

namespace {

// The double and single precision halves of FFTW's interface.
struct DoubleFftw {
    using Real = double;
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static Real* alloc(std::size_t n) { return fftw_alloc_real(n); }
    static void free(Real* p) { fftw_free(p); }
    static Plan plan(int n, Real* in, Complex* out) { return fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static void execute(Plan p, Real* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
};

struct FloatFftw {
    using Real = float;
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static Real* alloc(std::size_t n) { return fftwf_alloc_real(n); }
    static void free(Real* p) { fftwf_free(p); }
    static Plan plan(int n, Real* in, Complex* out) { return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static void execute(Plan p, Real* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

// A work buffer of `count` values of type Real from FFTW's allocator
// (aligned for its SIMD code), on huge pages where the kernel allows.
template <class Fftw>
typename Fftw::Real* alloc_work(std::size_t count)
{
    auto* buffer = Fftw::alloc(count);
    if (buffer == nullptr)
        throw std::bad_alloc();
    advise_huge_pages(buffer, count * sizeof(typename Fftw::Real));
    return buffer;
}

// w_m = 1 - cos(2 pi m / n) for one length n, applied while copying. The
// cosine at m = block start + j comes from cos(a + b) with the cosine and
// sine at the start of each block and a table of the offsets j within a
// block, so that the inner loop has no call and vectorises.
class HannWeights {
public:
    explicit HannWeights(std::size_t n) : n_(n)
    {
        const std::size_t entries = std::min(block, n);
        cos_.resize(entries);
        sin_.resize(entries);
        for (std::size_t j = 0; j < entries; ++j) {
            const double angle = 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
            cos_[j] = std::cos(angle);
            sin_[j] = std::sin(angle);
        }
    }

    // out[m] = in[m] * w_m for m = 0 .. n - 1; `in` and `out` may be the same.
    template <class Out, class In>
    void apply(const In* in, Out* out) const
    {
        for (std::size_t first = 0; first < n_; first += block) {
            const double angle = 2.0 * std::numbers::pi * static_cast<double>(first) / static_cast<double>(n_);
            const double ca = std::cos(angle);
            const double sa = std::sin(angle);
            const std::size_t count = std::min(block, n_ - first);
            const double* cb = cos_.data();
            const double* sb = sin_.data();
            for (std::size_t j = 0; j < count; ++j) {
                const double w = 1.0 - (ca * cb[j] - sa * sb[j]);
                out[first + j] = static_cast<Out>(static_cast<double>(in[first + j]) * w);
            }
        }
    }

private:
    static constexpr std::size_t block = 1024;
    std::size_t n_;
    std::vector<double> cos_;
    std::vector<double> sin_;
};

}  // namespace

const char* spectrum_window_name(SpectrumWindow window)
{
    switch (window) {
    case SpectrumWindow::hann: return "Hann";
    case SpectrumWindow::rectangular: return "Rectangular";
    }
    return "";
}

const char* spectrum_window_key(SpectrumWindow window)
{
    return window == SpectrumWindow::rectangular ? "rectangular" : "hann";
}

std::optional<SpectrumWindow> spectrum_window_from_key(std::string_view key)
{
    for (const SpectrumWindow window : {SpectrumWindow::hann, SpectrumWindow::rectangular}) {
        if (key == spectrum_window_key(window))
            return window;
    }
    return std::nullopt;
}

// The transform for one length. FFTW_ESTIMATE: measuring plans for millions
// of points would cost seconds, and the estimate is within a few percent of
// the measured plan.
class FftPlan {
public:
    virtual ~FftPlan() = default;
    // Guarded dB of the first n/2 bins of the signal through `window`,
    // computed in work buffer `slot` (0, or 1 where two_slots()).
    virtual Samples run(std::span<const float> signal, int slot, SpectrumWindow window) = 0;
    // Whether two signals may be transformed at once, in two work buffers
    // (executing one plan on different arrays is thread-safe in FFTW).
    [[nodiscard]] virtual bool two_slots() const = 0;
    // Whether run_in_place is offered.
    [[nodiscard]] virtual bool in_place() const { return false; }
    // As run, with the signal itself as the work buffer (it is overwritten)
    // and the spectrum in the memory of `spare` where that is large enough
    // (a signal used up before: memory already touched is much cheaper than
    // fresh memory).
    virtual Samples run_in_place(Samples&, Samples, SpectrumWindow) { return {}; }

    const std::size_t n;

protected:
    explicit FftPlan(std::size_t length) : n(length), hann_(length) {}

    // Copies the signal into `work` through the window.
    template <class Real>
    void load(std::span<const float> signal, Real* work, SpectrumWindow window) const
    {
        if (window == SpectrumWindow::hann) {
            hann_.apply(signal.data(), work);
            return;
        }
        for (std::size_t i = 0; i < n; ++i)
            work[i] = static_cast<Real>(signal[i]);
    }

    HannWeights hann_;
};

namespace {

// An in-place real-to-complex plan for the whole length.
template <class Fftw>
class FftwPlan final : public FftPlan {
    using Real = typename Fftw::Real;

public:
    FftwPlan(std::size_t length, bool two_slots)
        : FftPlan(length), slots_(two_slots ? 2 : 1), buffers_{alloc_work<Fftw>(count()), nullptr}
    {
        const std::lock_guard lock(fftw_planner_mutex());
        plan_ = Fftw::plan(static_cast<int>(n), buffers_[0], complex(buffers_[0]));
        if (plan_ == nullptr) {
            Fftw::free(buffers_[0]);
            throw std::bad_alloc();
        }
    }
    ~FftwPlan() override
    {
        {
            const std::lock_guard lock(fftw_planner_mutex());
            Fftw::destroy(plan_);
        }
        Fftw::free(buffers_[0]);
        Fftw::free(buffers_[1]);
    }
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;

    Samples run(std::span<const float> signal, int slot, SpectrumWindow window) override
    {
        Real* buffer = buffers_[slot];
        if (buffer == nullptr)
            buffer = buffers_[slot] = alloc_work<Fftw>(count());
        load(signal, buffer, window);
        Fftw::execute(plan_, buffer, complex(buffer));
        const std::size_t bins = n / 2;
        Samples db = large_vector<float>(bins);
        for (std::size_t k = 0; k < bins; ++k) {
            const auto re = static_cast<double>(buffer[2 * k]);
            const auto im = static_cast<double>(buffer[2 * k + 1]);
            db[k] = static_cast<float>(fast_guarded_db(std::sqrt(re * re + im * im)));
        }
        return db;
    }

    [[nodiscard]] bool two_slots() const override { return slots_ == 2; }

private:
    std::size_t count() const { return 2 * (n / 2 + 1); }
    static typename Fftw::Complex* complex(Real* buffer)
    {
        return reinterpret_cast<typename Fftw::Complex*>(buffer);
    }

    int slots_;
    Real* buffers_[2];
    typename Fftw::Plan plan_ = nullptr;
};

// The four-step transform in single precision, one signal at a time, each
// on two threads, in one work buffer of n floats.
class FourStepPlan final : public FftPlan {
public:
    explicit FourStepPlan(std::unique_ptr<FourStepSpectrum> transform)
        : FftPlan(transform->size()), transform_(std::move(transform))
    {
    }
    ~FourStepPlan() override { FloatFftw::free(buffer_); }
    FourStepPlan(const FourStepPlan&) = delete;
    FourStepPlan& operator=(const FourStepPlan&) = delete;

    Samples run(std::span<const float> signal, int, SpectrumWindow window) override
    {
        if (buffer_ == nullptr)
            buffer_ = alloc_work<FloatFftw>(n);
        load(signal, buffer_, window);
        Samples db = large_vector<float>(n / 2);
        transform_->run(buffer_, db.data());
        return db;
    }

    [[nodiscard]] bool two_slots() const override { return false; }
    [[nodiscard]] bool in_place() const override { return true; }

    Samples run_in_place(Samples& signal, Samples spare, SpectrumWindow window) override
    {
        if (window == SpectrumWindow::hann)
            hann_.apply(signal.data(), signal.data());
        Samples db;
        if (spare.capacity() >= n / 2) {
            db = std::move(spare);
            db.resize(n / 2);
            release_unused_capacity(db);
        } else {
            db = large_vector<float>(n / 2);
        }
        transform_->run(signal.data(), db.data());
        return db;
    }

private:
    std::unique_ptr<FourStepSpectrum> transform_;
    float* buffer_ = nullptr;
};

// Double precision below `single_from` samples; single precision from there
// on, by the four-step transform where the length allows it and by a plan
// for the whole length otherwise. Two work buffers below huge_from, one from
// there on (an hour at 48 kHz takes 691 MB per buffer in single precision).
std::unique_ptr<FftPlan> make_plan(std::size_t n, std::size_t single_from)
{
    if (n < single_from)
        return std::make_unique<FftwPlan<DoubleFftw>>(n, true);
    if (auto transform = FourStepSpectrum::make(n))
        return std::make_unique<FourStepPlan>(std::move(transform));
    return std::make_unique<FftwPlan<FloatFftw>>(n, n < SpectrumCalculator::huge_from);
}

}  // namespace

Samples spectrum_db(std::span<const float> signal, SpectrumWindow window)
{
    if (signal.size() < 2)
        return {};
    return make_plan(signal.size(), SpectrumCalculator::default_single_from)->run(signal, 0, window);
}

double avg_difference(std::span<const float> a_db, std::span<const float> b_db)
{
    const std::size_t bins = std::min(a_db.size(), b_db.size());
    if (bins == 0)
        return std::numeric_limits<double>::quiet_NaN();
    double sum = 0.0;
    for (std::size_t k = 0; k < bins; ++k)
        sum += std::abs(static_cast<double>(a_db[k]) - static_cast<double>(b_db[k]));
    return sum / static_cast<double>(bins);
}

SpectrumCalculator::SpectrumCalculator(std::size_t single_from) : single_from_(single_from) {}

void SpectrumCalculator::set_window(SpectrumWindow window)
{
    if (window == window_)
        return;
    window_ = window;
    for (Entry& entry : recent_)
        entry = {};
}
SpectrumCalculator::~SpectrumCalculator()
{
    if (pending_.valid())
        pending_.wait();
}

void SpectrumCalculator::prepare(std::size_t n)
{
    if (n < 2 || (plan_ && plan_->n == n) || (pending_.valid() && pending_n_ == n))
        return;
    if (pending_.valid())
        pending_.wait();
    pending_n_ = n;
    pending_ = std::async(std::launch::async, [n, single_from = single_from_] { return make_plan(n, single_from); });
}

SampleBuffer SpectrumCalculator::known(const SampleBuffer& signal) const
{
    for (const Entry& entry : recent_)
        if (entry.signal == signal)
            return entry.spectrum;
    return nullptr;
}

void SpectrumCalculator::remember(const SampleBuffer& signal, const SampleBuffer& spectrum)
{
    if (known(signal))
        return;
    recent_[1] = std::move(recent_[0]);
    recent_[0] = Entry{signal, spectrum};
}

FftPlan& SpectrumCalculator::plan_for(std::size_t n)
{
    if (pending_.valid()) {
        // A failed preparation is forgotten; planning again below reports it.
        std::unique_ptr<FftPlan> prepared;
        try {
            prepared = pending_.get();
        } catch (const std::exception&) {
        }
        if (prepared && prepared->n == n) {
            plan_ = std::move(prepared);
        }
    }
    if (!plan_ || plan_->n != n) {
        plan_.reset();
        plan_ = make_plan(n, single_from_);
    }
    return *plan_;
}

void SpectrumCalculator::release_huge_plan()
{
    if (plan_ && plan_->n >= huge_from)
        plan_.reset();
}

SampleBuffer SpectrumCalculator::magnitudes_db(const SampleBuffer& signal)
{
    if (!signal)
        return nullptr;
    if (SampleBuffer spectrum = known(signal))
        return spectrum;
    SampleBuffer result = signal->size() < 2 ? make_buffer({})
                                             : make_buffer(plan_for(signal->size()).run(*signal, 0, window_));
    release_huge_plan();
    remember(signal, result);
    return result;
}

SampleBuffer SpectrumCalculator::transform_db(const SampleBuffer& signal)
{
    if (!signal)
        return nullptr;
    SampleBuffer result = signal->size() < 2 ? make_buffer({})
                                             : make_buffer(plan_for(signal->size()).run(*signal, 0, window_));
    release_huge_plan();
    return result;
}

std::pair<SampleBuffer, SampleBuffer> SpectrumCalculator::magnitudes_db(const SampleBuffer& a,
                                                                        const SampleBuffer& b)
{
    if (!a || !b || a == b || a->size() != b->size() || a->size() < 2 || known(a) || known(b)) {
        SampleBuffer first = magnitudes_db(a);
        return {first, magnitudes_db(b)};
    }
    FftPlan& plan = plan_for(a->size());
    SampleBuffer first;
    SampleBuffer other;
    if (plan.two_slots()) {
        auto second = std::async(std::launch::async, [&plan, &b, w = window_] { return plan.run(*b, 1, w); });
        first = make_buffer(plan.run(*a, 0, window_));
        other = make_buffer(second.get());
    } else {
        first = make_buffer(plan.run(*a, 0, window_));
        other = make_buffer(plan.run(*b, 0, window_));
    }
    release_huge_plan();
    remember(b, other);
    remember(a, first);
    return {first, other};
}

std::pair<SampleBuffer, SampleBuffer> SpectrumCalculator::consume_magnitudes_db(SampleBuffer&& a, SampleBuffer&& b)
{
    SampleBuffer x = std::move(a);
    SampleBuffer y = std::move(b);
    const std::size_t n = x ? x->size() : 0;
    if (n < 2 || (y && y->size() != n) || x == y)
        return magnitudes_db(x, y);
    FftPlan& plan = plan_for(n);
    if (!plan.in_place())
        return magnitudes_db(x, y);
    // One after the other (each transform uses both cores itself); the
    // second spectrum goes into the memory of the first signal.
    Samples first_signal = take_samples(std::move(x));
    const SampleBuffer first = make_buffer(plan.run_in_place(first_signal, {}, window_));
    SampleBuffer other;
    if (y) {
        Samples second_signal = take_samples(std::move(y));
        other = make_buffer(plan.run_in_place(second_signal, std::move(first_signal), window_));
    }
    release_huge_plan();
    return {first, other};
}

}  // namespace sorvane
