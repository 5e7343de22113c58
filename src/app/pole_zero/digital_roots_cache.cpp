/*
 * Keeps the z-plane roots of the latest filter, rate and design frequency asked for, and finds
 * them again only when one of these differs.
 */
#include "app/pole_zero/digital_roots_cache.h"

#include "dsp/digital_filter.h"

namespace sorvane {

bool maps_to_z_plane(std::optional<int> sample_rate, double design_freq_hz)
{
    return sample_rate && design_freq_hz > 0 && design_freq_hz < 0.5 * *sample_rate;
}

std::shared_ptr<const DigitalRoots> DigitalRootsCache::get(const AnalogFilter& filter, const PoleZeroForm& form,
                                                           std::optional<int> sample_rate, double design_freq_hz)
{
    // The form is not compared, so it must always belong to the filter. A null result is
    // remembered like any other.
    if (valid_ && filter == filter_ && sample_rate == sample_rate_ && design_freq_hz == design_freq_hz_)
        return roots_;
    filter_ = filter;
    sample_rate_ = sample_rate;
    design_freq_hz_ = design_freq_hz;
    valid_ = true;
    roots_.reset();
    if (maps_to_z_plane(sample_rate, design_freq_hz)) {
        roots_ = std::make_shared<const DigitalRoots>(
            digital_roots(form, bilinear_constant(*sample_rate, design_freq_hz)));
        ++computations_;
    }
    return roots_;
}

}  // namespace sorvane
