#include "dsp/four_step_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <future>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

namespace sorvane {

namespace {

using Complex = std::complex<double>;

// e^(-2 pi i m / period) for m = first, first + step, ... (count values).
std::vector<Complex> unit_roots(std::size_t count, std::size_t step, std::size_t period)
{
    std::vector<Complex> roots(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t m = (static_cast<std::uint64_t>(i) * step) % period;
        const double turns = static_cast<double>(m) / static_cast<double>(period);
        roots[i] = std::polar(1.0, -2.0 * std::numbers::pi * turns);
    }
    return roots;
}

// The largest divisor of n that does not exceed sqrt(n).
std::size_t balanced_divisor(std::size_t n)
{
    std::size_t best = 1;
    for (std::size_t d = 1; d * d <= n; ++d)
        if (n % d == 0)
            best = d;
    return best;
}

// |X_k| of the real signal from Z_k = (a_re, a_im) and its partner
// Z_N-k = (c_re, c_im), k = k2 + N2 k1, for k1 < count:
// X_k = (Z_k + conj Z_N-k) / 2 - i w_n^k (Z_k - conj Z_N-k) / 2 with
// w_n^k = factor * (w_re[k1] + i w_im[k1]). Plain forward loops over
// contiguous arrays, which the compiler vectorises.
void bin_magnitudes(const float* __restrict z, const float* __restrict partner, Complex factor,
                    const double* __restrict w_re, const double* __restrict w_im, std::size_t count,
                    double* __restrict magnitude)
{
    const double f_re = factor.real();
    const double f_im = factor.imag();
    for (std::size_t k = 0; k < count; ++k) {
        const double a_re = z[2 * k];
        const double a_im = z[2 * k + 1];
        const double c_re = partner[2 * k];
        const double c_im = -static_cast<double>(partner[2 * k + 1]);
        const double even_re = 0.5 * (a_re + c_re);
        const double even_im = 0.5 * (a_im + c_im);
        const double odd_re = 0.5 * (a_re - c_re);
        const double odd_im = 0.5 * (a_im - c_im);
        const double wr = f_re * w_re[k] - f_im * w_im[k];
        const double wi = f_re * w_im[k] + f_im * w_re[k];
        const double re = even_re + (wr * odd_im + wi * odd_re);
        const double im = even_im - (wr * odd_re - wi * odd_im);
        magnitude[k] = std::sqrt(re * re + im * im);
    }
}

void to_db(const double* __restrict magnitude, std::size_t count, float* __restrict db)
{
    for (std::size_t k = 0; k < count; ++k)
        db[k] = static_cast<float>(fast_guarded_db(magnitude[k]));
}

// part(0) on a worker thread and part(1) here, at once.
template <class Part>
void in_two_halves(const Part& part)
{
    auto other = std::async(std::launch::async, [&part] { part(0); });
    part(1);
    other.get();
}

fftwf_plan plan_transforms(std::ptrdiff_t length, std::ptrdiff_t stride, std::ptrdiff_t count,
                           std::ptrdiff_t distance, fftwf_complex* data)
{
    const fftwf_iodim64 dim{length, stride, stride};
    const fftwf_iodim64 many{count, distance, distance};
    return fftwf_plan_guru64_dft(1, &dim, 1, &many, data, data, FFTW_FORWARD, FFTW_ESTIMATE);
}

}  // namespace

struct FourStepSpectrum::Tables {
    // Each step in two halves, one per thread: the transforms along the
    // columns j1 < split_columns and the others, along the rows k2 <
    // split_rows and the others.
    std::size_t split_columns = 0;
    std::size_t split_rows = 0;
    fftwf_plan columns[2] = {nullptr, nullptr};   // strided transforms of length N2
    fftwf_plan rows[2] = {nullptr, nullptr};      // contiguous transforms of length N1
    int alignment = 0;                            // fftwf_alignment_of the planning array
    // Twiddles of the middle step, w_N^m for m = j1 * k2 < N, as
    // low[m mod S] * high[m / S] with S = 2^shift.
    unsigned shift = 0;
    std::vector<Complex> low;
    std::vector<Complex> high;
    // Factors of the last step, w_n^k for k = k2 + N2 * k1, as
    // last_k2[k2] * last_k1[k1].
    std::vector<Complex> last_k2;
    std::vector<double> last_k1_re;
    std::vector<double> last_k1_im;

    ~Tables()
    {
        const std::lock_guard lock(fftw_planner_mutex());
        for (fftwf_plan plan : {columns[0], columns[1], rows[0], rows[1]})
            if (plan != nullptr)
                fftwf_destroy_plan(plan);
    }
};

std::unique_ptr<FourStepSpectrum> FourStepSpectrum::make(std::size_t n)
{
    if (n % 2 != 0 || n < 2 * min_factor * min_factor)
        return nullptr;
    const std::size_t n1 = balanced_divisor(n / 2);
    if (n1 < min_factor)
        return nullptr;
    return std::unique_ptr<FourStepSpectrum>(new FourStepSpectrum(n, n1));
}

FourStepSpectrum::FourStepSpectrum(std::size_t n, std::size_t n1)
    : n_(n), n1_(n1), n2_(n / 2 / n1), tables_(std::make_unique<Tables>())
{
    const std::size_t big_n = n / 2;
    Tables& t = *tables_;
    while ((std::size_t{1} << (2 * t.shift)) < big_n)
        ++t.shift;
    const std::size_t s = std::size_t{1} << t.shift;
    t.low = unit_roots(s, 1, big_n);
    t.high = unit_roots(big_n / s + 1, s, big_n);
    t.split_columns = n1_ / 2;
    // Whole blocks of rows for the first thread's share of the last step.
    t.split_rows = std::max<std::size_t>(1, n2_ / 2 / row_block) * row_block;
    t.last_k2 = unit_roots(n2_, 1, n);
    for (const Complex& w : unit_roots(n1_, n2_, n)) {
        t.last_k1_re.push_back(w.real());
        t.last_k1_im.push_back(w.imag());
    }

    // Planning only looks at the array's address: an untouched allocation
    // costs no memory.
    auto* probe = fftwf_alloc_complex(big_n);
    if (probe == nullptr)
        throw std::bad_alloc();
    {
        const std::lock_guard lock(fftw_planner_mutex());
        const auto l1 = static_cast<std::ptrdiff_t>(n1_);
        const auto l2 = static_cast<std::ptrdiff_t>(n2_);
        const auto c = static_cast<std::ptrdiff_t>(t.split_columns);
        const auto r = static_cast<std::ptrdiff_t>(t.split_rows);
        // The second halves are planned at the offset where they run, so
        // that their arrays are aligned alike.
        t.columns[0] = plan_transforms(l2, l1, c, 1, probe);
        t.columns[1] = plan_transforms(l2, l1, l1 - c, 1, probe + c);
        t.rows[0] = plan_transforms(l1, 1, r, l1, probe);
        t.rows[1] = plan_transforms(l1, 1, l2 - r, l1, probe + r * l1);
        t.alignment = fftwf_alignment_of(reinterpret_cast<float*>(probe));
    }
    fftwf_free(probe);
    for (fftwf_plan plan : {t.columns[0], t.columns[1], t.rows[0], t.rows[1]})
        if (plan == nullptr)
            throw std::bad_alloc();
}

FourStepSpectrum::~FourStepSpectrum() = default;

void FourStepSpectrum::run(float* work, float* db) const
{
    const Tables& t = *tables_;
    if (fftwf_alignment_of(work) != t.alignment) {
        // Plans run on arrays aligned as the one they were made for.
        auto* aligned = fftwf_alloc_real(n_);
        if (aligned == nullptr)
            throw std::bad_alloc();
        std::memcpy(aligned, work, n_ * sizeof(float));
        try {
            run(aligned, db);
        } catch (...) {
            fftwf_free(aligned);
            throw;
        }
        fftwf_free(aligned);
        return;
    }
    const std::size_t n1 = n1_;
    const std::size_t n2 = n2_;
    // z_j = x_2j + i x_2j+1, j = j1 + N1 j2: row j2, column j1 of N2 rows.
    auto* z = reinterpret_cast<fftwf_complex*>(work);

    // Along each column: Y[k2][j1] = sum_j2 z[j1 + N1 j2] w_N2^(j2 k2).
    in_two_halves([&](int half) {
        fftwf_complex* from = z + (half == 0 ? 0 : t.split_columns);
        fftwf_execute_dft(t.columns[half], from, from);
    });

    // Y[k2][j1] *= w_N^(j1 k2); then along each row:
    // Z[k2 + N2 k1] = sum_j1 Y[k2][j1] w_N1^(j1 k1), at k1 + N1 k2, the
    // transposed place.
    const std::size_t mask = (std::size_t{1} << t.shift) - 1;
    in_two_halves([&](int half) {
        const std::size_t first = half == 0 ? 1 : t.split_rows;
        const std::size_t end = half == 0 ? t.split_rows : n2;
        for (std::size_t k2 = first; k2 < end; ++k2) {
            fftwf_complex* row = z + k2 * n1;
            std::size_t m = k2;
            for (std::size_t j1 = 1; j1 < n1; ++j1, m += k2) {
                const Complex& lo = t.low[m & mask];
                const Complex& hi = t.high[m >> t.shift];
                const double w_re = lo.real() * hi.real() - lo.imag() * hi.imag();
                const double w_im = lo.real() * hi.imag() + lo.imag() * hi.real();
                const double re = row[j1][0];
                const double im = row[j1][1];
                row[j1][0] = static_cast<float>(re * w_re - im * w_im);
                row[j1][1] = static_cast<float>(re * w_im + im * w_re);
            }
        }
        fftwf_complex* from = z + (half == 0 ? 0 : t.split_rows * n1);
        fftwf_execute_dft(t.rows[half], from, from);
    });

    // Row k2 holds the Z_k with k = k2 + N2 k1 in order of k1; their
    // partners N - k lie in row N2 - k2 backwards (in row 0 for k2 = 0).
    // Only reads follow, so both halves may start at once.
    // Bin 0, the sum of all samples, is not finite exactly when a sample is
    // not (short of an overflow of the sum).
    bool finite = true;
    in_two_halves([&](int half) {
        const std::size_t first = half == 0 ? 0 : t.split_rows;
        const std::size_t end = half == 0 ? t.split_rows : n2;
        if (!to_bins(work, first, end, db) && half == 0)
            finite = false;
    });
    if (!finite)
        std::fill(db, db + n_ / 2, std::numeric_limits<float>::quiet_NaN());
}

bool FourStepSpectrum::to_bins(const float* work, std::size_t first_row, std::size_t end_row, float* db) const
{
    const Tables& t = *tables_;
    const std::size_t n1 = n1_;
    const std::size_t n2 = n2_;
    // The dB values of `row_block` rows at a time are put in place together,
    // as runs of neighbouring bins rather than single values a stride of N2
    // apart.
    std::vector<double> magnitudes(n1);
    std::vector<float> partner_row(2 * n1);
    std::vector<float> rows_db(row_block * n1);
    bool finite = true;
    for (std::size_t first = first_row; first < end_row; first += row_block) {
        const std::size_t rows = std::min(row_block, end_row - first);
        for (std::size_t r = 0; r < rows; ++r) {
            const std::size_t k2 = first + r;
            const float* row = work + 2 * k2 * n1;
            // The partners in the order of k1: column N1 - 1 - k1 of row
            // N2 - k2, or column N1 - k1 of row 0 (Z_0 is its own partner).
            const float* partners = k2 == 0 ? work + 2 * n1 : work + 2 * (n2 - k2) * n1 + 2 * (n1 - 1);
            for (std::size_t k1 = 0; k1 < n1; ++k1) {
                partner_row[2 * k1] = partners[-2 * static_cast<std::ptrdiff_t>(k1)];
                partner_row[2 * k1 + 1] = partners[1 - 2 * static_cast<std::ptrdiff_t>(k1)];
            }
            if (k2 == 0) {
                partner_row[0] = work[0];
                partner_row[1] = work[1];
            }
            bin_magnitudes(row, partner_row.data(), t.last_k2[k2], t.last_k1_re.data(), t.last_k1_im.data(), n1,
                           magnitudes.data());
            if (k2 == 0)
                finite = std::isfinite(magnitudes[0]);
            to_db(magnitudes.data(), n1, rows_db.data() + r * n1);
        }
        for (std::size_t k1 = 0; k1 < n1; ++k1) {
            float* out = db + first + n2 * k1;
            for (std::size_t r = 0; r < rows; ++r)
                out[r] = rows_db[r * n1 + k1];
        }
    }
    return finite;
}

}  // namespace sorvane
