/*
 * Turns the session's kept designs into the overlays that the Bode plot and the spectrum draw, in
 * the order in which they are kept.
 */
#include "app/panels/kept_design_overlays.h"

#include <cmath>

namespace sorvane {

std::vector<BodeOverlay> bode_overlays(const std::vector<KeptDesign>& kept)
{
    std::vector<BodeOverlay> out;
    for (std::size_t i = 0; i < kept.size(); ++i)
        out.push_back({QString::fromStdString(kept[i].name), kept[i].filter, kept_design_colour(kept[i].colour)});
    return out;
}

std::vector<SpectrumOverlay> spectrum_overlays(const std::vector<KeptDesign>& kept, bool true_gain,
                                               SpectrumWindow window)
{
    std::vector<SpectrumOverlay> out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const SampleBuffer spectrum = kept[i].spectrum_db(window);   // computed on first use
        if (!spectrum)
            continue;
        const double scale = kept[i].output_scale;
        // A scale of 0.5 gives about +6.02 dB, which takes the scaling back out. Zero, negative
        // and non-finite scales have no usable logarithm and leave the curve unmoved.
        const double offset_db = true_gain && scale > 0.0 && std::isfinite(scale) ? -20.0 * std::log10(scale) : 0.0;
        out.push_back({QString::fromStdString(kept[i].name), spectrum, kept_design_colour(kept[i].colour),
                       offset_db});
    }
    return out;
}

}  // namespace sorvane
