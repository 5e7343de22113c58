#include "plots/spectrum.h"

#include <fftw3.h>

#include <cmath>
#include <limits>
#include <new>

namespace sorvane {

// An in-place real-to-complex plan for one length, with its work buffer of
// 2 * (n/2 + 1) doubles. FFTW_ESTIMATE: measuring plans for millions of
// points would cost seconds, and the estimate is within a few percent.
class FftPlan {
public:
    std::size_t n = 0;
    double* buffer = nullptr;
    fftw_plan plan = nullptr;

    explicit FftPlan(std::size_t length) : n(length)
    {
        buffer = fftw_alloc_real(2 * (n / 2 + 1));
        if (buffer == nullptr)
            throw std::bad_alloc();
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), buffer,
                                    reinterpret_cast<fftw_complex*>(buffer), FFTW_ESTIMATE);
        if (plan == nullptr) {
            fftw_free(buffer);
            throw std::bad_alloc();
        }
    }
    ~FftPlan()
    {
        fftw_destroy_plan(plan);
        fftw_free(buffer);
    }
    FftPlan(const FftPlan&) = delete;
    FftPlan& operator=(const FftPlan&) = delete;

    Samples run(std::span<const float> signal)
    {
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = static_cast<double>(signal[i]);
        fftw_execute(plan);
        const std::size_t bins = n / 2;
        Samples db(bins);
        for (std::size_t k = 0; k < bins; ++k) {
            const double re = buffer[2 * k];
            const double im = buffer[2 * k + 1];
            db[k] = static_cast<float>(20.0 * std::log10(std::sqrt(re * re + im * im) + 1e-10));
        }
        return db;
    }
};

Samples spectrum_db(std::span<const float> signal)
{
    if (signal.size() < 2)
        return {};
    FftPlan plan(signal.size());
    return plan.run(signal);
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

SpectrumCalculator::SpectrumCalculator() = default;
SpectrumCalculator::~SpectrumCalculator() = default;

SampleBuffer SpectrumCalculator::magnitudes_db(const SampleBuffer& signal)
{
    if (!signal)
        return nullptr;
    for (const Entry& entry : recent_)
        if (entry.signal == signal)
            return entry.spectrum;

    SampleBuffer result;
    if (signal->size() < 2) {
        result = make_buffer({});
    } else {
        if (!plan_ || plan_->n != signal->size()) {
            plan_.reset();
            plan_ = std::make_unique<FftPlan>(signal->size());
        }
        result = make_buffer(plan_->run(*signal));
    }
    recent_[1] = std::move(recent_[0]);
    recent_[0] = Entry{signal, result};
    return result;
}

}  // namespace sorvane
