#pragma once

#include "base/sample_buffer.h"
#include "dsp/spectrum.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace sorvane {

// Magnitude spectra (as spectrum_db) computed on a worker thread for the
// signals a change is about to install, handed to the spectrum view when it
// draws them. Keyed by the signal's buffer and the window: buffers are
// immutable, so the same buffer is the same signal. Keeps the last
// `capacity` spectra (for an hour of audio each is the size of half the
// signal). Safe to use from several threads at once.
class PreparedSpectra {
public:
    explicit PreparedSpectra(std::size_t capacity = 2) : capacity_(capacity) {}
    PreparedSpectra(const PreparedSpectra&) = delete;
    PreparedSpectra& operator=(const PreparedSpectra&) = delete;

    // Computes and keeps the spectrum of `signal` unless it is kept already.
    void prepare(const SampleBuffer& signal, SpectrumWindow window);
    // The kept spectrum of `signal`, or null.
    [[nodiscard]] SampleBuffer find(const SampleBuffer& signal, SpectrumWindow window) const;

private:
    struct Entry {
        SampleBuffer signal;
        SpectrumWindow window;
        SampleBuffer spectrum_db;
    };
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;   // the newest last
    // One transform at a time through a kept plan: planning a length of
    // millions of points costs more than the transform itself.
    std::mutex transform_mutex_;
    SpectrumCalculator calculator_;
};

}  // namespace sorvane
