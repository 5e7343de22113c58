#pragma once

#include "dsp/filter_design.h"

#include <optional>
#include <string>

namespace sorvane {

// The "Design from pass/stop template" form as the student types it, and what it
// answers on each keystroke: the design (its order and margins) or the
// reason there is none. No widget: the dialog shows what this says.

struct DesignForm {
    FilterFamily family = FilterFamily::butterworth;
    BesselNorm bessel_norm = BesselNorm::phase;
    FilterBand band = FilterBand::lowpass;
    std::string pass_text;          // "1000", or "300, 3400" for a band
    std::string stop_text;
    std::string ripple_text = "1";
    std::string attenuation_text = "40";
    bool minimum_order = true;
    int order = 4;                  // used when !minimum_order
    DesignTarget target = DesignTarget::applied_digital;
    int sample_rate_hz = 0;         // the recording's; 0 without one
};

struct DesignPreview {
    std::optional<DesignRequest> request;   // when the texts read
    std::optional<DesignResult> result;     // when the design exists
    std::string error;                      // why there is none
    std::string summary;                    // lines for the dialog
};

// Reads the texts (edges separated by commas or spaces, in Hz; ripple and
// attenuation in dB) and designs. Never throws: every failure is the
// preview's error, worded for the student.
[[nodiscard]] DesignPreview preview_design(const DesignForm& form);

// The lines of a design for the dialog and the status line: order, degree
// and whether it is the minimum; the design frequency and why; the worst
// margins; the notes.
[[nodiscard]] std::string design_summary(const DesignRequest& request, const DesignResult& result);

}  // namespace sorvane
