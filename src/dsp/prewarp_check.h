#pragma once

#include "dsp/analog_filter.h"

#include <optional>
#include <string>
#include <vector>

namespace sorvane {

// A feature of H(s) that the applied digital filter does not reproduce.
//
// The bilinear transform pre-warped at the design frequency f_d maps the
// analog frequency f to the digital frequency (fs / pi) atan(2 pi f / K),
// K = bilinear_constant(fs, f_d): exact at f_d, and squeezing the whole
// analog axis into 0 .. fs/2. A feature far from f_d lands elsewhere, e.g.
// a 50 Hz notch designed at 7999 Hz (fs = 16000 Hz) lands at about 7840 Hz,
// and the recording keeps its 50 Hz.
struct MissedFeature {
    enum class Kind { notch, zero, peak, corner };
    Kind kind = Kind::zero;
    double analog_hz = 0.0;    // the feature of H(s): |root| / (2 pi)
    double image_hz = 0.0;     // where the applied filter has it
    double analog_db = 0.0;    // |H(j 2 pi f)| at analog_hz, guarded dB
    double digital_db = 0.0;   // |H(e^{j 2 pi f / fs})| at analog_hz, guarded dB
};

// The features of H(s) below fs/2 (the frequencies |r| / (2 pi) of its
// zeros and poles, r != 0) where the applied filter's magnitude differs from
// that of H(s) by more than 3 dB, both read with a floor 60 dB below the
// largest magnitude of H(s) on the Bode grid (so that an exact notch,
// -infinity dB, and the finite depth the digital filter has a hair beside
// it do not count as a difference). Largest difference first; a root pair
// or a repeated root counts once. Empty when nothing is missed, when H has
// no roots, or when the transform fails (the application reports that).
// sample_rate > 0, 0 < design_freq_hz < sample_rate / 2.
[[nodiscard]] std::vector<MissedFeature> missed_features(const AnalogFilter& filter, int sample_rate,
                                                         double design_freq_hz);

// One sentence for the status line, the Bode plot and the command line:
// "The applied filter misses the notch of H(s) at 50 Hz: the bilinear
// transform, exact only at the design frequency (7999 Hz), moves it to
// 7840 Hz, and at 50 Hz the applied filter has 0.0 dB where H(s) is zero.
// Set the design frequency to 50 Hz." ("has −12.3 dB" where H(s) is not
// zero there). nullopt when nothing is missed.
[[nodiscard]] std::optional<std::string> missed_feature_note(const AnalogFilter& filter, int sample_rate,
                                                             double design_freq_hz);

// The text of a missed feature's kind: "notch", "zero", "resonance peak",
// "corner".
[[nodiscard]] std::string feature_kind_name(MissedFeature::Kind kind);

}  // namespace sorvane
