#pragma once

#include "base/sample_buffer.h"

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvane {

class FftPlan;

// The window a spectrum is taken through.
//  hann: w_m = 1 - cos(2 pi m / n), m = 0 .. n - 1 (the periodic Hann
//    window times 2, its coherent gain undone): a sine centred on a bin
//    reads the same level as without a window, and the energy of a strong
//    tone stays within a few bins instead of leaking into the whole
//    spectrum 60 dB and more below it (the sidelobes fall by 18 dB per
//    octave instead of 6).
//  rectangular: no window; every bin picks up leakage from every tone that
//    does not sit exactly on a bin.
enum class SpectrumWindow { hann, rectangular };

inline constexpr SpectrumWindow default_spectrum_window = SpectrumWindow::hann;

// "Hann", "Rectangular".
[[nodiscard]] const char* spectrum_window_name(SpectrumWindow window);
// As the project file and the command line write them: "hann",
// "rectangular"; nullopt for any other text.
[[nodiscard]] const char* spectrum_window_key(SpectrumWindow window);
[[nodiscard]] std::optional<SpectrumWindow> spectrum_window_from_key(std::string_view key);

// Magnitude spectrum of a whole signal in guarded dB: 20*log10(|X_k| + 1e-10)
// for k = 0 .. floor(n/2) - 1, X being the unnormalised DFT of the signal
// times the window, of the exact length n (no padding). Bin k lies at
// k * sample_rate / n Hz. n = 1 gives no bins; a zero bin gives -200 dB; a
// non-finite sample makes every bin NaN. Computed in double precision, in
// single precision from SpectrumCalculator::default_single_from samples on
// (see there).
[[nodiscard]] Samples spectrum_db(std::span<const float> signal,
                                  SpectrumWindow window = default_spectrum_window);

// Mean of |a_k - b_k| over all bins; NaN for zero bins.
[[nodiscard]] double avg_difference(std::span<const float> a_db, std::span<const float> b_db);

// spectrum_db with memory: the FFT plan and work buffer stay while the length
// is unchanged, and the spectra of the last two signals stay while those very
// buffers are alive (buffers are immutable, so the same buffer means the same
// signal). A filter application then transforms only the filtered signal.
//
// Signals of at least `single_from` samples are transformed in single
// precision: its rounding stays some 35 dB or more below the quantisation
// noise of a 16-bit recording, and it takes half the memory and time.
// Shorter signals, where neither matters, keep double precision. Signals of
// `huge_from` samples and more keep no work memory after use: for an hour
// of audio it is the size of the signal.
class SpectrumCalculator {
public:
    // About 6 seconds at 44.1 kHz.
    static constexpr std::size_t default_single_from = std::size_t{1} << 18;
    // About 25 minutes at 44.1 kHz.
    static constexpr std::size_t huge_from = std::size_t{1} << 26;

    explicit SpectrumCalculator(std::size_t single_from = default_single_from);
    // The window of every spectrum from now on; a change forgets the
    // remembered spectra.
    void set_window(SpectrumWindow window);
    [[nodiscard]] SpectrumWindow window() const { return window_; }
    ~SpectrumCalculator();
    SpectrumCalculator(const SpectrumCalculator&) = delete;
    SpectrumCalculator& operator=(const SpectrumCalculator&) = delete;

    // Starts making the FFT plan for signals of length n on a worker thread,
    // so that it is ready when the spectra are asked for. Planning a length
    // of millions of points takes a few hundred milliseconds.
    void prepare(std::size_t n);

    [[nodiscard]] SampleBuffer magnitudes_db(const SampleBuffer& signal);
    // The spectrum of `signal` through the kept plan, as magnitudes_db, but
    // neither looked up among nor added to the remembered spectra: for a
    // caller that keeps its spectra itself.
    [[nodiscard]] SampleBuffer transform_db(const SampleBuffer& signal);
    // Both spectra. Every transform uses two threads: a long signal's
    // transform is split in halves, two short signals run side by side.
    [[nodiscard]] std::pair<SampleBuffer, SampleBuffer> magnitudes_db(const SampleBuffer& a,
                                                                      const SampleBuffer& b);

    // Both spectra, the same as magnitudes_db(a, b), for a last user of the
    // signals: each is transformed in its own memory (no work memory of the
    // signal's size) where this call holds its only owner and the length
    // allows it, and otherwise as magnitudes_db does; the second spectrum
    // then goes into the memory of the first signal. The signals are used
    // up (a and b are left null) and nothing is remembered. `b` may be null.
    [[nodiscard]] std::pair<SampleBuffer, SampleBuffer> consume_magnitudes_db(SampleBuffer&& a, SampleBuffer&& b);

private:
    [[nodiscard]] SampleBuffer known(const SampleBuffer& signal) const;
    void remember(const SampleBuffer& signal, const SampleBuffer& spectrum);
    FftPlan& plan_for(std::size_t n);

    struct Entry {
        SampleBuffer signal;
        SampleBuffer spectrum;
    };
    void release_huge_plan();

    std::size_t single_from_;
    SpectrumWindow window_ = default_spectrum_window;
    std::unique_ptr<FftPlan> plan_;
    std::size_t pending_n_ = 0;
    std::future<std::unique_ptr<FftPlan>> pending_;
    Entry recent_[2];
};

}  // namespace sorvane
