/*
 * Turns a recording into a grid of dB values by short-time Fourier transform, then resamples that
 * grid for a picture or reads one point from it. compute_spectrogram picks the frames whose
 * centres lie in the view, sizes the result, and hands disjoint column ranges to fill_columns, on
 * several threads when the work is large enough. Each range has its own FFTW plan and buffers; the
 * threads share only the planner mutex, the slot for a failure and read-only inputs. Settings
 * should go through check_spectrogram_settings first, since the later steps do not check them
 * again. The remaining functions translate names and axis coordinates.
 */
#include "dsp/spectrogram.h"

#include "base/error.h"
#include "base/text_format.h"
#include "dsp/four_step_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <thread>

namespace sorvane {

namespace {

// Both window_name and window_from_name search this table, so one entry serves writing and
// reading. Changing a string here means that names already saved with the old spelling no longer
// resolve.
constexpr std::array window_names{std::pair{WindowKind::hann, std::string_view{"hann"}},
                                  std::pair{WindowKind::hamming, std::string_view{"hamming"}},
                                  std::pair{WindowKind::blackman, std::string_view{"blackman"}},
                                  std::pair{WindowKind::kaiser, std::string_view{"kaiser"}},
                                  std::pair{WindowKind::rectangular, std::string_view{"rectangular"}}};

// The match is exact: the logarithmic scale is spelled "log", so "logarithmic" gives nullopt in
// frequency_scale_from_name.
constexpr std::array scale_names{std::pair{FrequencyScale::linear, std::string_view{"linear"}},
                                 std::pair{FrequencyScale::logarithmic, std::string_view{"log"}},
                                 std::pair{FrequencyScale::mel, std::string_view{"mel"}}};

// One real-to-complex transform of the frame size, with its buffers.
class FramePlan {
public:
    // A real input of size samples has size / 2 + 1 distinct complex bins, for example 1025 for
    // 2048; the rest would be conjugates and FFTW does not write them.
    explicit FramePlan(std::size_t size)
    {
        in_ = fftw_alloc_real(size);
        out_ = fftw_alloc_complex(size / 2 + 1);
        if (in_ == nullptr || out_ == nullptr) {
            // The destructor does not run when a constructor throws, so whichever buffer was
            // allocated has to be freed here.
            release();
            throw std::bad_alloc();
        }
        // FFTW's planner keeps global state and must not be entered by two threads at once.
        // FFTW_ESTIMATE chooses a plan without timing trial transforms, which keeps the time under
        // the lock short.
        const std::lock_guard lock(fftw_planner_mutex());
        plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(size), in_, out_, FFTW_ESTIMATE);
    }
    ~FramePlan() { release(); }
    // A copy would hold the same raw pointers and free them a second time.
    FramePlan(const FramePlan&) = delete;
    FramePlan& operator=(const FramePlan&) = delete;

    double* input() { return in_; }
    const fftw_complex* run()
    {
        // Executing needs no lock, because each thread runs its own plan on its own buffers. The
        // returned pointer refers to out_, so the next run overwrites what it shows.
        fftw_execute(plan_);
        return out_;
    }

private:
    void release()
    {
        // plan_ is still null when the constructor gives up after a failed allocation. Destroying
        // a plan touches the planner's state and takes the same mutex as creating one; the buffers
        // are freed outside the lock.
        if (plan_ != nullptr) {
            const std::lock_guard lock(fftw_planner_mutex());
            fftw_destroy_plan(plan_);
        }
        fftw_free(in_);
        fftw_free(out_);
    }

    double* in_ = nullptr;
    fftw_complex* out_ = nullptr;
    fftw_plan plan_ = nullptr;
};

// The columns [first, end) of `result`, transformed with one plan.
void fill_columns(std::span<const float> signal, const std::vector<double>& window, double power_scale,
                  double magnitude_scale, Spectrogram& result, std::size_t first, std::size_t end)
{
    // Writes only db[first * bins, end * bins) and reads everything else, so calls on separate
    // column ranges can run at the same time on one result.
    const std::size_t size = window.size();
    const std::size_t hop = spectrogram_hop(result.settings);
    const std::size_t bins = result.bins;
    const bool psd = result.settings.scaling == SpectrogramScaling::power_spectral_density;
    FramePlan plan(size);
    double* in = plan.input();
    for (std::size_t c = first; c < end; ++c) {
        // With a hop of 512, frame 3 starts at sample 1536. The read of size samples stays inside
        // the signal because frame indices are below spectrogram_frame_count, which counts whole
        // frames only.
        const float* frame = signal.data() + result.frames[c] * hop;
        for (std::size_t i = 0; i < size; ++i)
            in[i] = static_cast<double>(frame[i]) * window[i];
        const fftw_complex* out = plan.run();
        float* column = result.db.data() + c * bins;
        for (std::size_t k = 0; k < bins; ++k) {
            const double re = out[k][0];
            const double im = out[k][1];
            double amplitude = 0.0;
            if (psd) {
                // One-sided: every bin but DC and (even size) Nyquist doubled.
                const bool single = k == 0 || (size % 2 == 0 && k == size / 2);
                // The power goes back to an amplitude because the dB conversion below is shared
                // with the magnitude branch. For a size of 2048, bins 0 and 1024 stay single and
                // bins 1 to 1023 are doubled for their missing negative-frequency twins.
                amplitude = std::sqrt((re * re + im * im) * power_scale * (single ? 1.0 : 2.0));
            } else {
                // No one-sided doubling here, which is why a sine of amplitude 1 reads 0.5.
                amplitude = std::hypot(re, im) * magnitude_scale;
            }
            // 20 log10(sqrt(P) + 1e-10) is 10 log10 P down to the floor.
            column[k] = static_cast<float>(fast_guarded_db(amplitude));
        }
    }
}

}  // namespace

void check_spectrogram_settings(const SpectrogramSettings& settings)
{
    if (settings.size < SpectrogramSettings::min_size || settings.size > SpectrogramSettings::max_size)
        throw Error("The window size must be a whole number of samples from 64 to 32768, not " +
                    std::to_string(settings.size) + ".");
    // The finiteness test is needed for NaN, which compares false with both bounds and would
    // otherwise pass.
    if (!std::isfinite(settings.overlap_percent) || settings.overlap_percent < 0.0 ||
        settings.overlap_percent > SpectrogramSettings::max_overlap_percent)
        throw Error("The overlap must be a percentage from 0 to 90, not " +
                    fixed(settings.overlap_percent, 1) + ".");
    // Beta is checked only for the Kaiser window; with another kind a bad value is ignored, as
    // window_points does not use it.
    if (settings.window.kind == WindowKind::kaiser &&
        (!std::isfinite(settings.window.kaiser_beta) || settings.window.kaiser_beta < 0.0))
        throw Error("The Kaiser window's beta must be a number of at least 0, not " +
                    fixed(settings.window.kaiser_beta, 2) + ".");
}

std::size_t spectrogram_hop(const SpectrogramSettings& settings)
{
    const double size = static_cast<double>(settings.size);
    // The overlap is rounded to whole samples: 2048 at 75% gives 1536 and a hop of 512; 64 at 90%
    // gives 57.6, rounded to 58, and a hop of 6.
    const auto overlap = static_cast<std::size_t>(std::lround(size * settings.overlap_percent / 100.0));
    // Keeps the unsigned subtraction from wrapping and the hop from being 0, by which
    // spectrogram_frame_count divides.
    return overlap >= settings.size ? 1 : settings.size - overlap;
}

std::size_t spectrogram_frame_count(std::size_t length, const SpectrogramSettings& settings)
{
    // Without this return the unsigned difference below would wrap to a huge count.
    if (length < settings.size)
        return 0;
    // For 5000 samples, size 2048 and hop 512: 2952 / 512 is 5, plus 1 makes 6 frames. The last
    // covers samples 2560 to 4607, and the 392 after it are not used.
    return (length - settings.size) / spectrogram_hop(settings) + 1;
}

std::vector<double> window_points(const WindowShape& window, std::size_t size)
{
    // Starting from 1 means the rectangular window needs no work in the switch.
    std::vector<double> w(size, 1.0);
    const double m = static_cast<double>(size);
    constexpr double two_pi = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < size; ++i) {
        // Dividing by size rather than size - 1 makes the window periodic: a Hann window of 4
        // points is 0, 0.5, 1, 0.5, without the closing 0.
        const double x = static_cast<double>(i) / m;
        switch (window.kind) {
        case WindowKind::hann:
            w[i] = 0.5 - 0.5 * std::cos(two_pi * x);
            break;
        case WindowKind::hamming:
            w[i] = 0.54 - 0.46 * std::cos(two_pi * x);
            break;
        case WindowKind::blackman:
            w[i] = 0.42 - 0.5 * std::cos(two_pi * x) + 0.08 * std::cos(2.0 * two_pi * x);
            break;
        case WindowKind::kaiser: {
            // Maps the window onto -1 up to just under 1, with r = 0 and the value 1 at the
            // middle. The max keeps a rounding error from giving sqrt a negative argument. A beta
            // of 0 makes every point 1.
            const double r = 2.0 * x - 1.0;
            const double beta = window.kaiser_beta;
            w[i] = std::cyl_bessel_i(0.0, beta * std::sqrt(std::max(0.0, 1.0 - r * r))) /
                   std::cyl_bessel_i(0.0, beta);
            break;
        }
        case WindowKind::rectangular:
            break;
        }
    }
    return w;
}

std::string_view window_name(WindowKind kind)
{
    for (const auto& [k, name] : window_names) {
        if (k == kind)
            return name;
    }
    // Reached only by a value without a table entry; the five enumerators all have one.
    return "hann";
}

std::optional<WindowKind> window_from_name(std::string_view name)
{
    for (const auto& [k, known] : window_names) {
        if (known == name)
            return k;
    }
    return std::nullopt;
}

std::string_view scaling_name(SpectrogramScaling scaling)
{
    return scaling == SpectrogramScaling::magnitude ? "magnitude" : "psd";
}

std::optional<SpectrogramScaling> scaling_from_name(std::string_view name)
{
    if (name == "psd")
        return SpectrogramScaling::power_spectral_density;
    if (name == "magnitude")
        return SpectrogramScaling::magnitude;
    return std::nullopt;
}

std::string_view scaling_label(SpectrogramScaling scaling)
{
    return scaling == SpectrogramScaling::magnitude ? "Magnitude (dB re full scale)"
                                                    : "Power spectral density (dB re 1/Hz)";
}

Spectrogram compute_spectrogram(std::span<const float> signal, int sample_rate,
                                const SpectrogramSettings& settings, const SpectrogramView& view, unsigned threads)
{
    // The early returns below hand back this result with its settings, bins and bin_hz set but no
    // columns, so callers can tell an empty view by columns() == 0.
    Spectrogram result;
    result.sample_rate = sample_rate;
    result.settings = settings;
    const std::size_t size = settings.size;
    result.bins = size / 2 + 1;
    const double fs = static_cast<double>(sample_rate);
    result.bin_hz = fs / static_cast<double>(size);

    const std::size_t frames = spectrogram_frame_count(signal.size(), settings);
    if (frames == 0)
        return result;
    const double hop = static_cast<double>(spectrogram_hop(settings));
    const double half = static_cast<double>(size) / 2.0;
    // Frames whose centre (k * hop + half) / fs lies in the view.
    const double k_lo = std::ceil((view.start_s * fs - half) / hop);
    // At 48000 Hz, size 2048 and hop 512, a view from 1 s to 2 s gives 91.75 rounded up to 92 and
    // 185.5 rounded down to 185. The limits stay in double because they can be negative or, with
    // the default end, infinite.
    const double k_hi = std::floor((view.end_s * fs - half) / hop);
    const double last = static_cast<double>(frames - 1);
    // Written as a negation so that a NaN limit also returns here. It also catches a view so
    // narrow that it falls between two centres.
    if (!(k_lo <= k_hi) || k_hi < 0.0 || k_lo > last)
        return result;
    // Clamping comes before the cast, since converting a negative or infinite double to an
    // unsigned integer is undefined.
    const auto first = static_cast<std::size_t>(std::max(0.0, k_lo));
    const auto final = static_cast<std::size_t>(std::min(last, k_hi));
    const std::size_t available = final - first + 1;
    const std::size_t columns =
        view.max_columns == 0 ? available : std::min(available, view.max_columns);
    result.frames.resize(columns);
    result.times_s.resize(columns);
    // Six available frames in four columns give offsets 0, 1.67, 3.33 and 5, rounded to 0, 2, 3
    // and 5. As columns never exceeds available, the step is at least 1 and no frame repeats. A
    // single column takes the first frame, which avoids dividing by columns - 1 = 0.
    for (std::size_t c = 0; c < columns; ++c) {
        // Spread evenly, both ends included.
        const std::size_t k =
            columns == 1 ? first
                         : first + static_cast<std::size_t>(std::llround(static_cast<double>(c) *
                                                                         static_cast<double>(available - 1) /
                                                                         static_cast<double>(columns - 1)));
        result.frames[c] = k;
        result.times_s[c] = (static_cast<double>(k) * hop + half) / fs;
    }
    // Sized before any thread starts, so the workers write into storage that does not move.
    result.db.resize(columns * result.bins);

    const std::vector<double> window = window_points(settings.window, size);
    double sum = 0.0;
    double sum_squares = 0.0;
    // For a Hann window of 2048 points sum is 1024 and sum_squares is 768. The first undoes the
    // window's gain on a sine, the second its gain on noise power.
    for (const double w : window) {
        sum += w;
        sum_squares += w * w;
    }
    const double power_scale = 1.0 / (fs * sum_squares);
    const double magnitude_scale = 1.0 / sum;

    // Threads only where each gets a fair share of work.
    const std::size_t work = columns * size;
    // One thread per 65536 windowed samples: 100 columns of 2048 are 204800 samples, enough for 3
    // threads even if 8 are allowed.
    const std::size_t useful = std::max<std::size_t>(1, work / (std::size_t{1} << 16));
    // A threads value of 0 counts as 1, and there are never more threads than columns.
    const std::size_t count = std::min<std::size_t>({std::max(1u, threads), useful, columns});
    if (count <= 1) {
        fill_columns(signal, window, power_scale, magnitude_scale, result, 0, columns);
        return result;
    }
    std::vector<std::jthread> workers;
    workers.reserve(count - 1);
    // Rounded up so that count shares cover every column: 100 columns on 3 threads give 34, 34 and
    // 32.
    const std::size_t share = (columns + count - 1) / count;
    std::exception_ptr failure;
    std::mutex failure_mutex;
    for (std::size_t t = 1; t < count; ++t) {
        // The rounding can use up the columns early: 9 columns on 4 threads have a share of 3, so
        // the last range is 9 to 9 and its worker has nothing to transform.
        const std::size_t begin = std::min(columns, t * share);
        const std::size_t end = std::min(columns, begin + share);
        // begin and end are copied because they belong to this pass of the loop; the rest is
        // shared by reference.
        workers.emplace_back([&, begin, end] {
            try {
                fill_columns(signal, window, power_scale, magnitude_scale, result, begin, end);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // for the calling thread. If several workers fail, the last one stored is
                // reported.
                const std::lock_guard lock(failure_mutex);
                failure = std::current_exception();
            }
        });
    }
    // The calling thread does the first share itself, which is why only count - 1 workers are
    // started.
    fill_columns(signal, window, power_scale, magnitude_scale, result, 0, std::min(columns, share));
    // Destroying a jthread joins it, so after this line the columns are finished and failure can
    // be read without the mutex.
    workers.clear();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

std::string_view frequency_scale_name(FrequencyScale scale)
{
    for (const auto& [s, name] : scale_names) {
        if (s == scale)
            return name;
    }
    return "linear";
}

std::optional<FrequencyScale> frequency_scale_from_name(std::string_view name)
{
    for (const auto& [s, known] : scale_names) {
        if (known == name)
            return s;
    }
    return std::nullopt;
}

std::string_view colours_name(SpectrogramColours colours)
{
    return colours == SpectrogramColours::greyscale ? "greyscale" : "perceptual";
}

std::optional<SpectrogramColours> colours_from_name(std::string_view name)
{
    if (name == "perceptual")
        return SpectrogramColours::perceptual;
    if (name == "greyscale")
        return SpectrogramColours::greyscale;
    return std::nullopt;
}

double hz_to_mel(double f_hz)
{
    // 0 Hz maps to 0 mel and 1000 Hz to about 1000 mel. mel_to_hz solves this formula for f_hz, so
    // the constants in both must change together.
    return 2595.0 * std::log10(1.0 + f_hz / 700.0);
}

double mel_to_hz(double mel)
{
    return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0);
}

double frequency_to_axis(FrequencyScale scale, double f_hz)
{
    switch (scale) {
    case FrequencyScale::logarithmic:
        // Needs a frequency above 0, since log10(0) is minus infinity and would spoil every row
        // position derived from it.
        return std::log10(f_hz);
    case FrequencyScale::mel:
        return hz_to_mel(f_hz);
    case FrequencyScale::linear:
        break;
    }
    return f_hz;
}

double axis_to_frequency(FrequencyScale scale, double axis)
{
    switch (scale) {
    case FrequencyScale::logarithmic:
        return std::pow(10.0, axis);
    case FrequencyScale::mel:
        return mel_to_hz(axis);
    case FrequencyScale::linear:
        break;
    }
    return axis;
}

SpectrogramImage spectrogram_image(const Spectrogram& spectrogram, FrequencyScale scale, double f_lo_hz,
                                   double f_hi_hz, std::size_t rows)
{
    SpectrogramImage image;
    image.columns = spectrogram.columns();
    image.rows = rows;
    if (rows == 0 || image.columns == 0 || spectrogram.bins == 0)
        return image;
    image.values.resize(image.columns * rows);

    // For each row: the bins of its band [lo, hi), or, for a band without a
    // bin, the pair to interpolate between and the weight of the upper one.
    struct RowSource {
        std::size_t lo = 0;
        std::size_t hi = 0;   // lo < hi: the loudest of bins lo .. hi - 1
        double weight = 0.0;  // lo == hi: interpolate lo and lo + 1
    };
    const double a_lo = frequency_to_axis(scale, f_lo_hz);
    const double a_hi = frequency_to_axis(scale, f_hi_hz);
    // The step is in axis units, not Hz, so rows are even on the chosen scale. A single row gets
    // step 0 and sits at f_lo_hz.
    const double step = rows > 1 ? (a_hi - a_lo) / static_cast<double>(rows - 1) : 0.0;
    const double last_bin = static_cast<double>(spectrogram.bins - 1);
    // Gives a fractional bin position. The clamp makes rows above the last bin repeat it and keeps
    // the index casts below in range.
    const auto bin_of = [&](double axis) {
        return std::clamp(axis_to_frequency(scale, axis) / spectrogram.bin_hz, 0.0, last_bin);
    };
    // The mapping from rows to bins is the same for every column, so the costly log and pow calls
    // are made once per row.
    std::vector<RowSource> sources(rows);
    for (std::size_t r = 0; r < rows; ++r) {
        const double centre = a_lo + step * static_cast<double>(r);
        const double b_lo = bin_of(centre - step / 2.0);
        const double b_hi = bin_of(centre + step / 2.0);
        // Bands are half open, [b_lo, b_hi), but the last row keeps its top edge.
        const auto first = static_cast<std::size_t>(std::ceil(b_lo));
        // Half-open bands give a bin on a border to one row only: a band from 10.2 to 13.5 takes
        // bins 11 to 13. No row follows the last one, so a top edge exactly on bin 1024 has to
        // include that bin here.
        const auto end = r + 1 == rows ? static_cast<std::size_t>(std::floor(b_hi)) + 1
                                       : static_cast<std::size_t>(std::ceil(b_hi));
        RowSource& source = sources[r];
        if (end > first + 1) {
            source.lo = first;
            source.hi = std::min(end, spectrogram.bins);
        } else {
            const double b = bin_of(centre);
            source.lo = std::min(static_cast<std::size_t>(b), spectrogram.bins - 1);
            source.hi = source.lo;
            // Position 10.25 gives lo = 10 and weight 0.25. At the last bin the weight is 0, so
            // the loop below does not read a bin past the end of the column.
            source.weight = source.lo + 1 < spectrogram.bins ? b - static_cast<double>(source.lo) : 0.0;
        }
    }
    for (std::size_t c = 0; c < image.columns; ++c) {
        const float* column = spectrogram.db.data() + c * spectrogram.bins;
        float* out = image.values.data() + c * rows;
        for (std::size_t r = 0; r < rows; ++r) {
            const RowSource& source = sources[r];
            if (source.hi > source.lo) {
                out[r] = *std::max_element(column + source.lo, column + source.hi);
            } else if (source.weight > 0.0) {
                const auto w = static_cast<float>(source.weight);
                // The blend is of dB values, not of power: weight 0.25 takes three quarters of the
                // lower bin's level and one quarter of the upper's.
                out[r] = column[source.lo] * (1.0f - w) + column[source.lo + 1] * w;
            } else {
                out[r] = column[source.lo];
            }
        }
    }
    return image;
}

std::optional<SpectrogramPoint> spectrogram_point(const Spectrogram& spectrogram, double t_s, double f_hz)
{
    const std::size_t columns = spectrogram.columns();
    if (columns == 0 || !std::isfinite(t_s) || !std::isfinite(f_hz))
        return std::nullopt;
    const auto& times = spectrogram.times_s;
    // Half the mean spacing of the columns kept, so the margin widens when max_columns has thinned
    // them. A lone column has no spacing and reaches half a frame to each side.
    const double half_column = columns > 1
                                   ? (times.back() - times.front()) / static_cast<double>(columns - 1) / 2.0
                                   : static_cast<double>(spectrogram.settings.size) /
                                         (2.0 * static_cast<double>(spectrogram.sample_rate));
    if (t_s < times.front() - half_column || t_s > times.back() + half_column)
        return std::nullopt;
    const double bin = f_hz / spectrogram.bin_hz;
    if (bin < -0.5 || bin > static_cast<double>(spectrogram.bins - 1) + 0.5)
        return std::nullopt;
    // Relies on times_s being ascending; finds the first column at or after t_s.
    const auto after = std::lower_bound(times.begin(), times.end(), t_s);
    std::size_t column = static_cast<std::size_t>(after - times.begin());
    // Steps back when t_s is past the last column or the earlier neighbour is as near or nearer,
    // so a tie goes to the earlier column. The order of the tests keeps times[column] from being
    // read at the end.
    if (column == columns || (column > 0 && t_s - times[column - 1] <= times[column] - t_s))
        column = column == 0 ? 0 : column - 1;
    // The half-bin margins need both clamps: -0.5 would round to -1, and 1024.5 would round to
    // 1025 where the last bin is 1024.
    const auto k = std::min(spectrogram.bins - 1, static_cast<std::size_t>(std::lround(std::max(0.0, bin))));
    return SpectrogramPoint{times[column], static_cast<double>(k) * spectrogram.bin_hz,
                            static_cast<double>(spectrogram.at(column, k))};
}

}  // namespace sorvane
