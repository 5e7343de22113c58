#pragma once

#include "session/session.h"
#include "dsp/stability.h"
#include "dsp/bode_data.h"

#include <optional>

namespace sorvane {

// The digital filter the session applies to its recording: H(s) through
// the bilinear transform pre-warped at the design frequency, at the
// recording's sample rate. Absent before any recording or filter, and when
// the design frequency no longer lies below half the rate of a recording
// loaded since (the next application asks for a new one).
[[nodiscard]] inline std::optional<DigitalDesign> digital_design_of(const SessionState& s)
{
    if (!s.current_filter || !s.sample_rate)
        return std::nullopt;
    if (!(s.design_freq_hz > 0.0 && s.design_freq_hz < *s.sample_rate / 2.0))
        return std::nullopt;
    return DigitalDesign{*s.sample_rate, s.design_freq_hz};
}

// True when the filtered result comes from an H(s) with a pole in the right
// half-plane, whose output grows without bound. Identical num and den are
// H = 1, whatever their roots: the application then copies the signal.
[[nodiscard]] inline bool filtered_by_unstable_filter(const SessionState& s)
{
    return s.filtered_audio && s.current_filter && s.current_filter->num != s.current_filter->den &&
           stability(*s.current_filter) == Stability::unstable;
}

}  // namespace sorvane
