#pragma once

#include "base/fftw_lock.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

namespace sorvane {

// guarded_db (analog_filter.h), 20*log10(magnitude + 1e-10), for the
// millions of bins of a spectrum: for magnitude >= 0 within 1e-9 dB of it
// at a fraction of the cost of std::log10. NaN gives NaN, +inf gives +inf.
// Inline, so that loops over bins can be vectorised.
[[nodiscard]] inline double fast_guarded_db(double magnitude)
{
    const double m = magnitude + 1e-10;
    // m = 2^e * f with f in [sqrt(1/2), sqrt(2)), then
    // ln f = 2 atanh(s) = 2 (s + s^3/3 + s^5/5 + ...), s = (f - 1) / (f + 1),
    // |s| <= 0.172: the terms left out stay below 1e-12 of the sum.
    // The exponent field is read as a double through 2^52 + field, with
    // 64-bit integer and double operations only, which vectorise.
    const auto bits = std::bit_cast<std::uint64_t>(m);
    double e = std::bit_cast<double>((bits >> 52) | 0x4330'0000'0000'0000ULL) - (4503599627370496.0 + 1023.0);
    double f = std::bit_cast<double>((bits & 0x000f'ffff'ffff'ffffULL) | 0x3ff0'0000'0000'0000ULL);
    const bool above = f > std::numbers::sqrt2;
    f = above ? 0.5 * f : f;
    e = above ? e + 1.0 : e;
    const double s = (f - 1.0) / (f + 1.0);
    const double s2 = s * s;
    const double series =
        1.0 + s2 * (1.0 / 3 + s2 * (1.0 / 5 + s2 * (1.0 / 7 + s2 * (1.0 / 9 + s2 * (1.0 / 11 + s2 * (1.0 / 13))))));
    const double ln = e * std::numbers::ln2 + 2.0 * s * series;
    constexpr double db_per_neper = 20.0 / std::numbers::ln10;
    // NaN and +inf (and the exponent field they carry) pass through as m.
    return m <= std::numeric_limits<double>::max() ? ln * db_per_neper : m;
}

// The magnitude spectrum of real signals of one even length n in single
// precision, by the four-step transform: the n samples are read as n/2
// complex values, whose DFT of length N = n/2 = N1 * N2 is done as N1
// transforms of length N2, a twiddle step and N2 transforms of length N1,
// all in place. FFTW does the short transforms; the twiddle factors are
// formed on the fly from two tables of about sqrt(N) entries each. Unlike a
// plan for the whole length, whose tables alone take as much memory as the
// signal, the plans here are tiny and the only signal-sized memory is the
// signal itself.
class FourStepSpectrum {
public:
    // The transform for length n, or null when n is odd or n/2 has no split
    // into two factors of at least min_factor (a length of twice a large
    // prime, say): such lengths need a plan for the whole length.
    [[nodiscard]] static std::unique_ptr<FourStepSpectrum> make(std::size_t n);
    ~FourStepSpectrum();
    FourStepSpectrum(const FourStepSpectrum&) = delete;
    FourStepSpectrum& operator=(const FourStepSpectrum&) = delete;

    static constexpr std::size_t min_factor = 32;

    [[nodiscard]] std::size_t size() const { return n_; }

    // Writes the n/2 guarded dB values of the signal in `work` (n floats,
    // 16-byte aligned as every malloc'd buffer is) to `db`, bin k at
    // k * sample_rate / n Hz, the same values as spectrum_db up to the
    // rounding of single precision. `work` is overwritten. A non-finite
    // sample makes every bin NaN. Each step runs in two halves on two
    // threads. Safe to call from several threads at once with different
    // buffers.
    void run(float* work, float* db) const;

private:
    struct Tables;
    FourStepSpectrum(std::size_t n, std::size_t n1);
    // The dB values of rows [first_row, end_row) of the transformed
    // layout; false when bin 0 is among them and not finite.
    bool to_bins(const float* work, std::size_t first_row, std::size_t end_row, float* db) const;

    static constexpr std::size_t row_block = 16;

    std::size_t n_;
    std::size_t n1_;   // length of the contiguous transforms (columns of the N2 x N1 layout)
    std::size_t n2_;   // length of the strided transforms
    std::unique_ptr<Tables> tables_;
};

}  // namespace sorvane
