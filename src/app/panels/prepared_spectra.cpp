#include "app/panels/prepared_spectra.h"

#include <memory>

namespace sorvane {

void PreparedSpectra::prepare(const SampleBuffer& signal, SpectrumWindow window)
{
    if (!signal || find(signal, window))
        return;
    SampleBuffer spectrum;
    {
        // Outside the lock of the entries: a transform of an hour of audio
        // takes seconds, and finding a spectrum must not wait for it.
        const std::lock_guard transforming(transform_mutex_);
        if (find(signal, window))
            return;   // made meanwhile on another thread
        calculator_.set_window(window);
        spectrum = calculator_.transform_db(signal);
    }
    const std::lock_guard lock(mutex_);
    entries_.push_back({signal, window, std::move(spectrum)});
    if (entries_.size() > capacity_)
        entries_.erase(entries_.begin(), entries_.end() - static_cast<std::ptrdiff_t>(capacity_));
}

SampleBuffer PreparedSpectra::find(const SampleBuffer& signal, SpectrumWindow window) const
{
    const std::lock_guard lock(mutex_);
    for (const Entry& entry : entries_)
        if (entry.signal == signal && entry.window == window)
            return entry.spectrum_db;
    return {};
}

}  // namespace sorvane
