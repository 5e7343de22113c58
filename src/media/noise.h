#pragma once

#include "base/progress.h"
#include "base/sample_buffer.h"

#include <random>
#include <string>
#include <vector>

namespace sorvane {

// How the strength of the added noise is given.
//  snr:       a signal-to-noise ratio in dB relative to the recording's mean
//             power, sigma = sqrt(P_s / 10^(dB / 10)).
//  amplitude: a fixed level in dB relative to full scale, sigma = 10^(dB / 20)
//             (0 dB is sigma = 1).
enum class NoiseMode { snr, amplitude };

struct NoiseSettings {
    NoiseMode mode = NoiseMode::snr;
    double level_db = 20.0;   // SNR in snr mode, noise level in amplitude mode
    friend bool operator==(const NoiseSettings&, const NoiseSettings&) = default;
};

struct NoiseResult {
    Samples samples;   // the new working signal
    std::string info;  // "SNR: 20.0 dB", "Level: -40.0 dB (≈39.1 dB SNR)", ...
};

// A generator seeded from std::random_device, so that every call and every
// run draws different noise. The Session draws the seed of each noise from
// it (unless the command line's --seed gives one) and keeps that seed, so
// that a saved project repeats the very same draw.
[[nodiscard]] std::mt19937_64 make_random_generator();

// Mean of the squares, accumulated in double; 0 for an empty signal.
[[nodiscard]] double mean_power(const Samples& samples);

// The standard deviation of the noise for the given settings on a signal of
// mean power `signal_power`. A silent signal gives sigma = 0 in snr mode.
// Any level is accepted as given, including values outside the controls'
// stepping range; a non-finite level gives a non-finite sigma (add_noise
// refuses one).
[[nodiscard]] double noise_sigma(const NoiseSettings& settings, double signal_power);

// clean + one fresh draw of zero-mean Gaussian noise, summed in double. The
// sum is scaled to a peak of 0.95 only when its peak exceeds 1.0; a peak of
// exactly 1.0 stays as it is. Scaling multiplies signal and noise alike, so
// it leaves the signal-to-noise ratio unchanged. The samples are stored as
// float, like every working signal. Draws exactly clean.size() normals from
// `rng`, so a seeded generator gives a repeatable result.
//
// info in amplitude mode carries the ratio measured on this draw,
// 10*log10(P_s / P_d); a silent recording measures "-inf". When the draw has
// no power at all (sigma underflowed to 0, or no samples) the ratio is left
// out: "Level: -400.0 dB".
//
// Throws sorvane::Error, drawing nothing, when the level is not a finite
// number (NaN, or infinite as "1e400" reads).
[[nodiscard]] NoiseResult add_noise(const Samples& clean, const NoiseSettings& settings,
                                    std::mt19937_64& rng);
// Where a draw does its work. helpers: two threads of its own help the
// caller, which makes one long draw sooner (the window). caller: all on the
// calling thread, which costs the least processor time in all (a grader
// that runs a draw on every processor already). The samples are the same.
// A draw shorter than one block of the helpers (about 100 000 samples) is
// made on the calling thread either way.
enum class DrawThreads { helpers, caller };

// The same with mean_power(clean) given, for a caller that keeps it; the
// samples drawn are counted on `progress` (throws Cancelled when it is
// cancelled, and rng is then left somewhere undefined). The result is
// written over `storage` when it has room (its contents are discarded), so
// that a caller drawing again and again does not touch fresh memory each
// time; the samples are the same either way.
[[nodiscard]] NoiseResult add_noise(const Samples& clean, double clean_power, const NoiseSettings& settings,
                                    std::mt19937_64& rng, Progress* progress = nullptr, Samples storage = {},
                                    DrawThreads threads = DrawThreads::helpers);

// Scales `signal` to a peak of 0.95 when its largest absolute value exceeds
// 1.0; otherwise leaves it untouched. Returns the factor applied (1.0 when
// none).
double limit_peak(std::vector<double>& signal);

}  // namespace sorvane
