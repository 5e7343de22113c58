/*
 * Computes magnitude spectra in dB with FFTW and keeps the costly parts for reuse.
 * SpectrumCalculator holds one plan, one plan that may still be in preparation on a worker thread,
 * and the two latest results. A request looks in the results first, then gets a plan of the right
 * length from plan_for, runs it and remembers the outcome. Two signals of equal length share the
 * plan and run at the same time, each in its own work buffer.
 */
#include "plots/spectrum.h"

#include "core/huge_pages.h"

#include <fftw3.h>

#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <new>

namespace sorvane {

namespace {

// FFTW's planner is not thread-safe; plans may be made on worker threads.
std::mutex planner_mutex;

// An in-place transform of n reals yields n/2 + 1 complex values, so the buffer is longer than the
// signal: 10 doubles for n = 8, and 8 for n = 7.
double* alloc_work(std::size_t n)
{
    double* buffer = fftw_alloc_real(2 * (n / 2 + 1));
    if (buffer == nullptr)
        throw std::bad_alloc();
    advise_huge_pages(buffer, 2 * (n / 2 + 1) * sizeof(double));
    return buffer;
}

}  // namespace

// An in-place real-to-complex plan for one length, with two work buffers of
// 2 * (n/2 + 1) doubles so that two signals can be transformed at once
// (executing one plan on different arrays is thread-safe in FFTW).
// FFTW_ESTIMATE: measuring plans for millions of points would cost seconds,
// and the estimate is within a few percent of the measured plan.
class FftPlan {
public:
    explicit FftPlan(std::size_t length) : n(length), buffers{alloc_work(n), nullptr}
    {
        const std::lock_guard lock(planner_mutex);
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), buffers[0],
                                    reinterpret_cast<fftw_complex*>(buffers[0]), FFTW_ESTIMATE);
        if (plan == nullptr) {
            // The destructor does not run when the constructor throws, so the buffer has to be
            // released here.
            fftw_free(buffers[0]);
            throw std::bad_alloc();
        }
    }
    ~FftPlan()
    {
        {
            // Destroying a plan counts as a planner call in FFTW, so it takes the same lock as
            // creating one.
            const std::lock_guard lock(planner_mutex);
            fftw_destroy_plan(plan);
        }
        fftw_free(buffers[0]);
        fftw_free(buffers[1]);
    }
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    // Guarded dB of the first n/2 bins, computed in work buffer `slot`.
    Samples run(std::span<const float> signal, int slot)
    {
        // The second buffer is allocated on the first use of slot 1, so a single signal costs one
        // buffer. Concurrent calls must use different slots.
        double* buffer = buffers[slot];
        if (buffer == nullptr)
            buffer = buffers[slot] = alloc_work(n);
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = static_cast<double>(signal[i]);
        // FFTW requires the arrays given here to match the planned ones in alignment and in being
        // in place; allocating both buffers with fftw_alloc_real and passing the same one twice
        // meets that.
        fftw_execute_dft_r2c(plan, buffer, reinterpret_cast<fftw_complex*>(buffer));
        const std::size_t bins = n / 2;
        Samples db;
        db.reserve(bins);
        // reserve has allocated the memory without writing to it; resize would have touched the
        // pages before this call.
        advise_huge_pages(db.data(), bins * sizeof(float));
        for (std::size_t k = 0; k < bins; ++k) {
            const double re = buffer[2 * k];
            const double im = buffer[2 * k + 1];
            // The added 1e-10 keeps the logarithm finite: a bin of magnitude 0 gives 20 *
            // log10(1e-10) = -200 dB.
            db.push_back(static_cast<float>(20.0 * std::log10(std::sqrt(re * re + im * im) + 1e-10)));
        }
        return db;
    }

    // Has to stay declared before buffers: members are initialised in declaration order, and
    // alloc_work(n) reads it.
    const std::size_t n;

private:
    double* buffers[2];
    fftw_plan plan = nullptr;
};

Samples spectrum_db(std::span<const float> signal)
{
    if (signal.size() < 2)
        return {};
    FftPlan plan(signal.size());
    return plan.run(signal, 0);
}

// Mean of the absolute differences, so rises and falls do not cancel: {0, -10} against {-6, -12}
// gives (6 + 2) / 2 = 4 dB. Surplus bins of the longer spectrum are ignored, and with no common
// bin the result is NaN.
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

SpectrumCalculator::SpectrumCalculator() = default;
SpectrumCalculator::~SpectrumCalculator()
{
    if (pending_.valid())
        pending_.wait();
}

void SpectrumCalculator::prepare(std::size_t n)
{
    if (n < 2 || (plan_ && plan_->n == n) || (pending_.valid() && pending_n_ == n))
        return;
    // A plan for another length is let finish before its future is replaced.
    if (pending_.valid())
        pending_.wait();
    pending_n_ = n;
    pending_ = std::async(std::launch::async, [n] { return std::make_unique<FftPlan>(n); });
}

SampleBuffer SpectrumCalculator::known(const SampleBuffer& signal) const
{
    // Matches the buffer itself, not its samples, so equal contents in another buffer are computed
    // again.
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
        // The old plan goes first, so that its work buffers and the new ones do not occupy memory
        // together.
        plan_.reset();
        plan_ = std::make_unique<FftPlan>(n);
    }
    return *plan_;
}

SampleBuffer SpectrumCalculator::magnitudes_db(const SampleBuffer& signal)
{
    if (!signal)
        return nullptr;
    if (SampleBuffer spectrum = known(signal))
        return spectrum;
    SampleBuffer result = signal->size() < 2 ? make_buffer({})
                                             : make_buffer(plan_for(signal->size()).run(*signal, 0));
    remember(signal, result);
    return result;
}

std::pair<SampleBuffer, SampleBuffer> SpectrumCalculator::magnitudes_db(const SampleBuffer& a,
                                                                        const SampleBuffer& b)
{
    // Null, identical, unequal, very short or already known signals go one after the other through
    // the single version, which handles each of these cases.
    if (!a || !b || a == b || a->size() != b->size() || a->size() < 2 || known(a) || known(b)) {
        SampleBuffer first = magnitudes_db(a);
        return {first, magnitudes_db(b)};
    }
    FftPlan& plan = plan_for(a->size());
    // The references outlive the task: get() waits for it below, and if the first run throws, the
    // future's destructor waits too.
    auto second = std::async(std::launch::async, [&plan, &b] { return plan.run(*b, 1); });
    SampleBuffer first = make_buffer(plan.run(*a, 0));
    SampleBuffer other = make_buffer(second.get());
    // b is stored before a, so a ends up as the newest entry and both remain in the two places.
    remember(b, other);
    remember(a, first);
    return {first, other};
}

}  // namespace sorvane
