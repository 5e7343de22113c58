#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// The short-time Fourier transform of a recording, column by column, as
// scipy.signal.spectrogram computes it with detrend=False: frame k holds the
// samples [k * hop, k * hop + size), multiplied by the window and
// transformed; its column lies at the frame's centre, (k * hop + size / 2) /
// sample_rate seconds. Only whole frames are used (no padding at either
// end), so a recording shorter than one frame has no columns. Bins run from
// 0 to sample_rate / 2 in steps of sample_rate / size (size / 2 + 1 of them).

enum class WindowKind { hann, hamming, blackman, kaiser, rectangular };

// A window of the transform. Windows are periodic ("DFT-even"), as
// scipy.signal.get_window makes them by default: the symmetric window of
// size + 1 points without its last point.
struct WindowShape {
    WindowKind kind = WindowKind::hann;
    double kaiser_beta = 8.6;   // used by kaiser only; 0 is rectangular, 8.6 is close to Blackman
    friend bool operator==(const WindowShape&, const WindowShape&) = default;
};

// How a column's values are scaled, named on the figure and in the CSV.
//  power_spectral_density: |X_k|^2 / (sample_rate * sum w^2), doubled for
//    every bin but 0 and (even size) size / 2, in dB re 1/Hz: 10 log10.
//    scipy's scaling='density', mode='psd'. Noise keeps its level whatever
//    the size; a sine of amplitude A spreads A^2/2 over the window's
//    equivalent noise bandwidth.
//  magnitude: |X_k| / sum w, in dB: 20 log10, scipy's scaling='spectrum',
//    mode='magnitude'. A sine of amplitude A centred on a bin reads A / 2
//    (-6 dB for A = 1).
// Both are floored at -200 dB (a power of 1e-20, a magnitude of 1e-10), as
// the guarded dB of the other figures.
enum class SpectrogramScaling { power_spectral_density, magnitude };

struct SpectrogramSettings {
    WindowShape window;
    std::size_t size = 2048;        // samples per frame, min_size .. max_size
    double overlap_percent = 75.0;  // 0 .. max_overlap_percent
    SpectrogramScaling scaling = SpectrogramScaling::power_spectral_density;
    friend bool operator==(const SpectrogramSettings&, const SpectrogramSettings&) = default;

    static constexpr std::size_t min_size = 64;
    static constexpr std::size_t max_size = 32768;
    static constexpr double max_overlap_percent = 90.0;
};

// Throws sorvane::Error naming the setting and its bounds when the size or
// the overlap is out of range, or a Kaiser beta is negative or not finite.
void check_spectrogram_settings(const SpectrogramSettings& settings);

// Samples between the starts of neighbouring frames: size - round(size *
// overlap / 100), at least 1.
[[nodiscard]] std::size_t spectrogram_hop(const SpectrogramSettings& settings);

// Number of whole frames in a signal of `length` samples.
[[nodiscard]] std::size_t spectrogram_frame_count(std::size_t length, const SpectrogramSettings& settings);

// The window's size points.
[[nodiscard]] std::vector<double> window_points(const WindowShape& window, std::size_t size);

// Names as the command line and the project file write them: "hann",
// "hamming", "blackman", "kaiser", "rectangular"; "psd", "magnitude".
[[nodiscard]] std::string_view window_name(WindowKind kind);
[[nodiscard]] std::optional<WindowKind> window_from_name(std::string_view name);
[[nodiscard]] std::string_view scaling_name(SpectrogramScaling scaling);
[[nodiscard]] std::optional<SpectrogramScaling> scaling_from_name(std::string_view name);
// What the figure says about the values: "Power spectral density (dB re 1/Hz)"
// or "Magnitude (dB re full scale)".
[[nodiscard]] std::string_view scaling_label(SpectrogramScaling scaling);

// Which part of the recording is wanted and at what detail. The columns are
// those whose centre lies in [start_s, end_s]; when there are more than
// max_columns of them, max_columns are taken evenly spread over them (each
// still an exact column of the full transform, never an average), so a
// view of an hour costs what a view of a minute costs. 0: every column.
struct SpectrogramView {
    double start_s = 0.0;
    double end_s = std::numeric_limits<double>::infinity();
    std::size_t max_columns = 0;
};

struct Spectrogram {
    int sample_rate = 0;
    SpectrogramSettings settings;
    std::vector<double> times_s;   // centre of each column, ascending
    std::vector<std::size_t> frames;   // the frame index of each column
    std::size_t bins = 0;          // size / 2 + 1
    double bin_hz = 0.0;           // sample_rate / size
    // dB, column after column: value of bin k in column c at db[c * bins + k].
    std::vector<float> db;

    [[nodiscard]] std::size_t columns() const { return times_s.size(); }
    [[nodiscard]] float at(std::size_t column, std::size_t bin) const { return db[column * bins + bin]; }
};

// The columns of `view` of the recording. Settings must pass
// check_spectrogram_settings and sample_rate must be above 0. A non-finite
// sample makes its frames' values NaN. Frames are transformed on up to
// `threads` threads (1: the calling thread only).
[[nodiscard]] Spectrogram compute_spectrogram(std::span<const float> signal, int sample_rate,
                                              const SpectrogramSettings& settings,
                                              const SpectrogramView& view = {}, unsigned threads = 1);

// How the frequency axis of the picture is laid out.
enum class FrequencyScale { linear, logarithmic, mel };
[[nodiscard]] std::string_view frequency_scale_name(FrequencyScale scale);
[[nodiscard]] std::optional<FrequencyScale> frequency_scale_from_name(std::string_view name);

// The colours of the picture: a perceptually uniform ramp from dark blue
// through green to yellow, whose lightness rises evenly with the level (so
// that a level reads the same anywhere, also printed in grey), or plain
// grey from black to white. Named "perceptual" and "greyscale".
enum class SpectrogramColours { perceptual, greyscale };
[[nodiscard]] std::string_view colours_name(SpectrogramColours colours);
[[nodiscard]] std::optional<SpectrogramColours> colours_from_name(std::string_view name);

// Mel of a frequency, 2595 log10(1 + f / 700), and back.
[[nodiscard]] double hz_to_mel(double f_hz);
[[nodiscard]] double mel_to_hz(double mel);

// The axis coordinate of a frequency on `scale` (Hz, log10 Hz or mel), and back.
[[nodiscard]] double frequency_to_axis(FrequencyScale scale, double f_hz);
[[nodiscard]] double axis_to_frequency(FrequencyScale scale, double axis);

// The columns resampled to `rows` rows spread evenly on `scale` from f_lo_hz
// to f_hi_hz (row 0 at f_lo_hz, the last at f_hi_hz; a logarithmic scale
// needs f_lo_hz > 0). A row wider than a bin shows the loudest bin of its
// band (the band reaching from half a row below its frequency to half a row
// above), so that a line narrower than a row stays visible; a row narrower
// than a bin is interpolated linearly in dB between the two nearest bins.
// Rows beyond the last bin repeat it. Value of row r in column c at
// values[c * rows + r].
struct SpectrogramImage {
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::vector<float> values;
};
[[nodiscard]] SpectrogramImage spectrogram_image(const Spectrogram& spectrogram, FrequencyScale scale,
                                                 double f_lo_hz, double f_hi_hz, std::size_t rows);

// What lies under the mouse: the column nearest to t_s and the bin nearest
// to f_hz, with that column's time, the bin's frequency and its dB. Nothing
// when the spectrogram has no columns, or t_s or f_hz lies beyond half a
// column or half a bin of its edges.
struct SpectrogramPoint {
    double time_s = 0.0;
    double frequency_hz = 0.0;
    double db = 0.0;
};
[[nodiscard]] std::optional<SpectrogramPoint> spectrogram_point(const Spectrogram& spectrogram, double t_s,
                                                                double f_hz);

}  // namespace sorvane
