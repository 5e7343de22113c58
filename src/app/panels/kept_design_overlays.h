#pragma once

#include "figures/design_overlays.h"
#include "session/session.h"

#include <vector>

namespace sorvane {

// The kept designs as the Bode plot draws them, each in the colour of its
// place among the kept designs.
[[nodiscard]] std::vector<BodeOverlay> bode_overlays(const std::vector<KeptDesign>& kept);

// The kept designs' results as the spectrum draws them, from the spectra
// the session keeps with them; designs without a result for the present
// recording are left out. With `true_gain`, each is moved back by its own
// output scaling, as the spectrum's "true gain" view draws the current
// result. Each spectrum is taken through `window`, as the current one is.
[[nodiscard]] std::vector<SpectrumOverlay> spectrum_overlays(const std::vector<KeptDesign>& kept, bool true_gain,
                                                             SpectrumWindow window);

}  // namespace sorvane
