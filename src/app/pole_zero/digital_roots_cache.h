#pragma once

#include "dsp/analog_filter.h"
#include "dsp/pole_zero.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace sorvane {

// The z-plane roots of the filter shown, computed once per filter and
// sampling: hovering, fitting the view and drawing the z-plane all ask for
// them, and a mouse move over a plane must not find the roots again.
class DigitalRootsCache {
public:
    // The digital roots of `form` (the roots of `filter`) at `sample_rate`
    // with the design frequency `design_freq_hz`; computed when the filter,
    // the rate or the frequency differ from the last call's, else the very
    // same data. Null when there is nothing to map: no sample rate, or a
    // design frequency outside (0, sample_rate / 2).
    [[nodiscard]] std::shared_ptr<const DigitalRoots> get(const AnalogFilter& filter, const PoleZeroForm& form,
                                                          std::optional<int> sample_rate, double design_freq_hz);

    // How many times the roots were computed, for tests.
    [[nodiscard]] std::size_t computations() const { return computations_; }

private:
    AnalogFilter filter_;
    std::optional<int> sample_rate_;
    double design_freq_hz_ = 0.0;
    std::shared_ptr<const DigitalRoots> roots_;
    bool valid_ = false;
    std::size_t computations_ = 0;
};

// Whether a filter at `sample_rate` can be mapped to the z-plane with the
// design frequency `design_freq_hz`: strictly between 0 and half the rate.
[[nodiscard]] bool maps_to_z_plane(std::optional<int> sample_rate, double design_freq_hz);

}  // namespace sorvane
