/*
 * Synthesises test signals, and reads, checks and describes the requests for them.
 * generate_test_signal checks the request first and then fills one buffer: sines, tones and sweeps
 * are computed from their phase, impulse and step are written directly, square and sawtooth are
 * read from a one-period table, and noise comes from a seeded generator. The table and the pink
 * and brown noise are both built as a spectrum and turned into samples by inverse_real, which
 * holds the shared FFTW planner mutex while it makes or destroys a plan.
 */
#include "media/test_signals.h"

#include "base/error.h"
#include "base/number_parse.h"
#include "base/trim.h"
#include "base/fftw_lock.h"
#include "base/text_format.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <random>

namespace sorvane {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Serves the lookup in both directions and the listing, so a new kind needs its entry here; the
// order is the one test_signal_names() prints.
constexpr std::array names{std::pair{TestSignalKind::sine, std::string_view{"sine"}},
                           std::pair{TestSignalKind::square, std::string_view{"square"}},
                           std::pair{TestSignalKind::sawtooth, std::string_view{"sawtooth"}},
                           std::pair{TestSignalKind::impulse, std::string_view{"impulse"}},
                           std::pair{TestSignalKind::step, std::string_view{"step"}},
                           std::pair{TestSignalKind::sweep, std::string_view{"sweep"}},
                           std::pair{TestSignalKind::white, std::string_view{"white"}},
                           std::pair{TestSignalKind::pink, std::string_view{"pink"}},
                           std::pair{TestSignalKind::brown, std::string_view{"brown"}},
                           std::pair{TestSignalKind::tones, std::string_view{"tones"}}};

// Memory from fftw_malloc has to go back through fftw_free; delete[] would be undefined.
struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};
template <class T>
using FftwArray = std::unique_ptr<T[], FftwFree>;

// The elements are left uninitialised, so a caller must write them before reading.
template <class T>
FftwArray<T> fftw_array(std::size_t count)
{
    auto* p = static_cast<T*>(fftw_malloc(count * sizeof(T)));
    // fftw_malloc reports failure by a null pointer, which becomes the usual C++ exception here.
    if (p == nullptr)
        throw std::bad_alloc();
    return FftwArray<T>(p);
}

// The inverse real transform of `spectrum` (size / 2 + 1 bins) into `size`
// points, unnormalised: x[m] = sum over the full spectrum of X_k e^{+j 2 pi k m / size}.
std::vector<double> inverse_real(std::vector<std::complex<double>> spectrum, std::size_t size)
{
    auto in = fftw_array<fftw_complex>(size / 2 + 1);
    auto out = fftw_array<double>(size);
    fftw_plan plan = nullptr;
    {
        // FFTW's planner is not thread-safe, so making and destroying a plan both take the lock.
        // fftw_execute is thread-safe and runs outside it, so a long transform does not hold up
        // other threads.
        const std::lock_guard lock(fftw_planner_mutex());
        // The size fits an int: the longest signal check_test_signal lets through, 3600 s at
        // 384000 Hz, has 1 382 400 000 samples, below 2 147 483 647.
        plan = fftw_plan_dft_c2r_1d(static_cast<int>(size), in.get(), out.get(), FFTW_ESTIMATE);
    }
    // The input is filled after planning, an order that stays right for planner flags such as
    // FFTW_MEASURE, which overwrite the arrays. The transform may destroy its input too, which is
    // harmless on this private copy.
    for (std::size_t k = 0; k < size / 2 + 1; ++k) {
        in[k][0] = spectrum[k].real();
        in[k][1] = spectrum[k].imag();
    }
    fftw_execute(plan);
    {
        const std::lock_guard lock(fftw_planner_mutex());
        fftw_destroy_plan(plan);
    }
    return std::vector<double>(out.get(), out.get() + size);
}

// One period of a band-limited wave, sum of a_k sin(2 pi k theta) over the
// harmonics k f below half the rate, on a table of `table_size` points.
std::vector<double> period_table(TestSignalKind kind, double f_hz, double fs)
{
    // Must stay a power of two, because band_limited wraps its indices with size - 1 as a bit
    // mask.
    constexpr std::size_t table_size = std::size_t{1} << 20;
    std::vector<std::complex<double>> spectrum(table_size / 2 + 1);
    // Bin 0 stays zero, so the wave has no DC. At 1000 Hz and a rate of 8000 Hz the loop keeps
    // harmonics 1 to 3; the fourth lies on half the rate and is left out. The second bound keeps k
    // below the last bin of the spectrum.
    for (std::size_t k = 1; static_cast<double>(k) * f_hz < fs / 2.0 && k < table_size / 2; ++k) {
        const double kd = static_cast<double>(k);
        double a = 0.0;
        // Fourier series of waves swinging between -1 and 1. The square has odd harmonics only,
        // 4/pi = 1.273 for k = 1 and 0.424 for k = 3. The sawtooth has all of them with
        // alternating signs, which makes it rise through zero at phase 0 and jump at half a
        // period.
        if (kind == TestSignalKind::square)
            a = k % 2 == 1 ? 4.0 / (std::numbers::pi * kd) : 0.0;
        else
            a = (k % 2 == 1 ? 2.0 : -2.0) / (std::numbers::pi * kd);
        // 2 Re(X e^{j phi}) = a sin(phi) for X = -j a / 2.
        spectrum[k] = {0.0, -a / 2.0};
    }
    return inverse_real(std::move(spectrum), table_size);
}

// The periodic wave at each sample, read from its table at the phase
// frac(n f / fs) with four-point Lagrange interpolation. The table holds at
// most a few thousand harmonics over a million points, so the error of the
// interpolation stays some 140 dB below the wave.
void band_limited(Samples& out, TestSignalKind kind, double f_hz, double fs, double amplitude)
{
    const std::vector<double> table = period_table(kind, f_hz, fs);
    const std::size_t size = table.size();
    const std::size_t mask = size - 1;
    const double cycles_per_sample = f_hz / fs;
    for (std::size_t n = 0; n < out.size(); ++n) {
        // Computed afresh from n rather than summed step by step, so rounding errors do not pile
        // up. With 441 Hz at 44100 Hz, sample 250 is at 2.5 cycles, which is table position
        // 524288, the middle of the period.
        const double cycles = static_cast<double>(n) * cycles_per_sample;
        const double position = (cycles - std::floor(cycles)) * static_cast<double>(size);
        const double whole = std::floor(position);
        const double u = position - whole;
        const auto i = static_cast<std::size_t>(whole);
        // Adding mask is stepping back by one modulo the size, so i = 0 reads the last entry; the
        // table is one closed period and has no edges.
        const double y0 = table[(i + mask) & mask];
        const double y1 = table[i & mask];
        const double y2 = table[(i + 1) & mask];
        const double y3 = table[(i + 2) & mask];
        // A cubic in u that equals y1 at u = 0 and y2 at u = 1, with the slopes (y2 - y0) / 2 and
        // (y3 - y1) / 2 there, so neighbouring pieces join without a kink.
        const double value = y1 + u * ((y2 - y0) / 2.0 +
                                       u * ((2.0 * y0 - 5.0 * y1 + 4.0 * y2 - y3) / 2.0 +
                                            u * (3.0 * (y1 - y2) + y3 - y0) / 2.0));
        out[n] = static_cast<float>(amplitude * value);
    }
}

// Gaussian noise whose power density goes as f^-exponent (0 white, 1 pink,
// 2 brown), without DC, scaled to a peak of `amplitude`.
void coloured_noise(Samples& out, double exponent, double amplitude, std::uint64_t seed)
{
    const std::size_t n = out.size();
    // The same seed repeats the same draws, as long as the standard library is the same: the
    // standard does not fix the algorithm of std::normal_distribution.
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> normal;
    // White noise needs no shaping, and below 4 samples there is hardly a spectrum to shape, so
    // both take plain draws.
    if (exponent == 0.0 || n < 4) {
        for (float& v : out)
            v = static_cast<float>(normal(rng));
    } else {
        // The spectrum of white noise drawn directly, each bin an
        // independent complex Gaussian, shaped by f^(-exponent / 2).
        std::vector<std::complex<double>> spectrum(n / 2 + 1);
        // Starting at 1 leaves bin 0 at zero, which removes the DC and avoids raising 0 to a
        // negative power.
        for (std::size_t k = 1; k < spectrum.size(); ++k) {
            // The gain acts on amplitude, hence half the exponent. At k = 4 pink gets 1/2, a
            // quarter of the power, and brown gets 1/4, a sixteenth of it.
            const double gain = std::pow(static_cast<double>(k), -exponent / 2.0);
            const double re = normal(rng);
            const double im = normal(rng);
            // For an even n the last bin is half the sample rate and has to be real in the
            // spectrum of a real signal. With n = 8 that is k = 4; with n = 7 the last bin, k = 3,
            // is an ordinary complex one.
            const bool real_only = n % 2 == 0 && k == n / 2;
            spectrum[k] = {re * gain, real_only ? 0.0 : im * gain};
        }
        const std::vector<double> x = inverse_real(std::move(spectrum), n);
        std::transform(x.begin(), x.end(), out.begin(), [](double v) { return static_cast<float>(v); });
    }
    double mean = 0.0;
    if (exponent == 0.0) {
        for (const float v : out)
            mean += v;
        mean /= static_cast<double>(n);
    }
    // Measured after the mean is taken off, so that the largest remaining sample is the one that
    // lands on the amplitude.
    double peak = 0.0;
    for (float& v : out) {
        v = static_cast<float>(v - mean);
        peak = std::max(peak, std::abs(static_cast<double>(v)));
    }
    // Avoids dividing by zero: a single sample of white noise equals its own mean and is 0 by now.
    if (peak > 0.0) {
        for (float& v : out)
            v = static_cast<float>(static_cast<double>(v) * amplitude / peak);
    }
}

// Without a given end the sweep stops at 20000 Hz or 0.45 of the rate, whichever is lower: 19845
// Hz at 44100 Hz, 20000 Hz at 48000 Hz. The factor keeps the default below half the rate, as
// check_test_signal demands.
double sweep_end(const TestSignalRequest& request)
{
    return request.to_hz ? *request.to_hz : std::min(20000.0, 0.45 * request.sample_rate);
}

}  // namespace

std::string_view test_signal_name(TestSignalKind kind)
{
    for (const auto& [k, name] : names) {
        if (k == kind)
            return name;
    }
    return "sine";
}

// The match is exact, so case and surrounding spaces count.
std::optional<TestSignalKind> test_signal_from_name(std::string_view name)
{
    for (const auto& [k, known] : names) {
        if (known == name)
            return k;
    }
    return std::nullopt;
}

std::string test_signal_names()
{
    std::string text;
    for (const auto& entry : names) {
        if (!text.empty())
            text += ", ";
        text += entry.second;
    }
    return text;
}

// Tells check_test_signal whether to require frequencies. A kind not listed here counts as needing
// one.
bool uses_frequency(TestSignalKind kind)
{
    switch (kind) {
    case TestSignalKind::impulse:
    case TestSignalKind::step:
    case TestSignalKind::white:
    case TestSignalKind::pink:
    case TestSignalKind::brown:
        return false;
    default:
        return true;
    }
}

// Expects a request that passed check_test_signal, since front() on an empty frequency list is
// undefined.
std::string describe_test_signal(const TestSignalRequest& request)
{
    std::string text;
    const auto hz = [](double f) { return fixed(f, 1) + " Hz"; };
    switch (request.kind) {
    case TestSignalKind::sine:
        text = "Sine " + hz(request.frequencies_hz.front());
        break;
    case TestSignalKind::square:
        text = "Square wave " + hz(request.frequencies_hz.front());
        break;
    case TestSignalKind::sawtooth:
        text = "Sawtooth " + hz(request.frequencies_hz.front());
        break;
    case TestSignalKind::impulse:
        text = "Impulse";
        break;
    case TestSignalKind::step:
        text = "Step";
        break;
    case TestSignalKind::sweep:
        text = std::string(request.log_sweep ? "Logarithmic" : "Linear") + " sweep " +
               hz(request.frequencies_hz.front()) + " to " + hz(sweep_end(request));
        break;
    case TestSignalKind::white:
    case TestSignalKind::pink:
    case TestSignalKind::brown:
        text = std::string(request.kind == TestSignalKind::white  ? "White"
                           : request.kind == TestSignalKind::pink ? "Pink"
                                                               : "Brown") +
               " noise (seed " + std::to_string(request.seed) + ")";
        break;
    case TestSignalKind::tones: {
        text = "Tones";
        for (std::size_t i = 0; i < request.frequencies_hz.size(); ++i)
            text += (i == 0 ? " " : " + ") + hz(request.frequencies_hz[i]);
        break;
    }
    }
    return text + ", amplitude " + fixed(request.amplitude, 2) + ", " + fixed(request.duration_s, 2) + " s at " +
           std::to_string(request.sample_rate) + " Hz";
}

// Throws on the first rule broken. The rate comes first because the later limits are computed from
// it. The explicit isfinite tests are needed for NaN, which would slip through the range
// comparisons.
void check_test_signal(const TestSignalRequest& request)
{
    if (request.sample_rate < TestSignalRequest::min_rate || request.sample_rate > TestSignalRequest::max_rate)
        throw Error("The sample rate must be a whole number of Hz from 1000 to 384000, not " +
                    std::to_string(request.sample_rate) + ".");
    const double fs = request.sample_rate;
    if (!std::isfinite(request.duration_s) || request.duration_s <= 0.0 ||
        request.duration_s > TestSignalRequest::max_duration_s)
        throw Error("The duration must be above 0 and at most 3600 seconds, not " + fixed(request.duration_s, 3) +
                    ".");
    // Uses the same rounding as generate_test_signal, which therefore has at least one sample to
    // write. At 44100 Hz, 0.00001 s gives 0.441 and is refused, while 0.00002 s gives 0.882 and
    // counts as one sample.
    if (std::lround(request.duration_s * fs) < 1)
        throw Error("The duration must hold at least one sample at " + std::to_string(request.sample_rate) + " Hz.");
    if (!std::isfinite(request.amplitude) || request.amplitude <= 0.0 || request.amplitude > 1.0)
        throw Error("The amplitude must be above 0 and at most 1 (full scale), not " + fixed(request.amplitude, 3) +
                    ".");
    // For the other kinds a frequency list is ignored, whatever it holds.
    if (!uses_frequency(request.kind))
        return;
    if (request.frequencies_hz.empty())
        throw Error("The " + std::string(test_signal_name(request.kind)) + " signal needs a frequency.");
    if (request.kind != TestSignalKind::tones && request.frequencies_hz.size() > 1)
        throw Error("The " + std::string(test_signal_name(request.kind)) +
                    " signal takes one frequency; only tones take several.");
    if (request.frequencies_hz.size() > TestSignalRequest::max_tones)
        throw Error("A sum of tones takes at most " + std::to_string(TestSignalRequest::max_tones) + " frequencies, not " +
                    std::to_string(request.frequencies_hz.size()) + ".");
    // Half the rate itself is excluded: a sine there would be sampled only at its zero crossings.
    const auto check = [&](double f, const char* what) {
        if (!std::isfinite(f) || f <= 0.0 || f >= fs / 2.0)
            throw Error(std::string(what) + " must lie between 0 and " + fixed(fs / 2.0, 1) +
                        " Hz (half the sample rate), not " + fixed(f, 1) + " Hz.");
    };
    for (const double f : request.frequencies_hz)
        check(f, "The frequency");
    // The end may lie below the start, which gives a falling sweep.
    if (request.kind == TestSignalKind::sweep)
        check(sweep_end(request), "The sweep's end frequency");
}

// Only finiteness is checked here; sign and range depend on the sample rate and are left to
// check_test_signal. The order and any duplicates are kept.
std::vector<double> parse_frequency_list(std::string_view text)
{
    std::vector<double> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        const auto value = read_number(trim(item));
        if (!value || !std::isfinite(*value))
            throw Error("The frequencies are numbers of Hz separated by commas, such as 440,660; '" +
                        std::string(trim(item)) + "' is not one.");
        out.push_back(*value);
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

Samples generate_test_signal(const TestSignalRequest& request)
{
    check_test_signal(request);
    const double fs = request.sample_rate;
    const double a = request.amplitude;
    Samples out(static_cast<std::size_t>(std::lround(request.duration_s * fs)), 0.0f);
    const auto time = [fs](std::size_t n) { return static_cast<double>(n) / fs; };
    switch (request.kind) {
    case TestSignalKind::sine:
    case TestSignalKind::tones: {
        // Shares the amplitude among the tones so that their sum cannot exceed it: three tones at
        // 0.9 get 0.3 each. A sine has one frequency and gets it all.
        const double each = a / static_cast<double>(request.frequencies_hz.size());
        for (std::size_t n = 0; n < out.size(); ++n) {
            double sum = 0.0;
            for (const double f : request.frequencies_hz) {
                // The phase from the fraction of cycles, exact however long the signal.
                const double cycles = static_cast<double>(n) * f / fs;
                sum += std::sin(two_pi * (cycles - std::floor(cycles)));
            }
            out[n] = static_cast<float>(each * sum);
        }
        break;
    }
    case TestSignalKind::square:
    case TestSignalKind::sawtooth:
        band_limited(out, request.kind, request.frequencies_hz.front(), fs, a);
        break;
    case TestSignalKind::impulse:
        out.front() = static_cast<float>(a);
        break;
    case TestSignalKind::step:
        std::fill(out.begin(), out.end(), static_cast<float>(a));
        break;
    case TestSignalKind::sweep: {
        const double f0 = request.frequencies_hz.front();
        const double f1 = sweep_end(request);
        const double duration = request.duration_s;
        // Equal ends would make the logarithm 0 and the rate infinite; they take the linear
        // branch, where a slope of 0 gives a plain sine.
        if (request.log_sweep && f1 != f0) {
            // Instantaneous frequency f0 e^{t / L}, reaching f1 at the end.
            const double rate = duration / std::log(f1 / f0);
            // The phase is the integral of the frequency. expm1 keeps its precision near the
            // start, where e^x - 1 would cancel. From 100 to 1000 Hz in 2 s the rate is 0.869 s,
            // and the sweep passes 316 Hz after 1 s.
            for (std::size_t n = 0; n < out.size(); ++n)
                out[n] = static_cast<float>(a * std::sin(two_pi * f0 * rate * std::expm1(time(n) / rate)));
        } else {
            // The halved square below comes from integrating the frequency. From 100 to 300 Hz in
            // 2 s the slope is 100 Hz per second; after 1 s the frequency is 200 Hz and 150 cycles
            // have passed.
            const double slope = (f1 - f0) / duration;
            for (std::size_t n = 0; n < out.size(); ++n) {
                const double t = time(n);
                out[n] = static_cast<float>(a * std::sin(two_pi * (f0 * t + slope * t * t / 2.0)));
            }
        }
        break;
    }
    case TestSignalKind::white:
        coloured_noise(out, 0.0, a, request.seed);
        break;
    case TestSignalKind::pink:
        coloured_noise(out, 1.0, a, request.seed);
        break;
    case TestSignalKind::brown:
        coloured_noise(out, 2.0, a, request.seed);
        break;
    }
    return out;
}

}  // namespace sorvane
