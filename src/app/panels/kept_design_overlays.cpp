#include "app/panels/kept_design_overlays.h"

#include <cmath>

namespace sorvane {

std::vector<BodeOverlay> bode_overlays(const std::vector<KeptDesign>& kept)
{
    std::vector<BodeOverlay> out;
    for (std::size_t i = 0; i < kept.size(); ++i)
        out.push_back({QString::fromStdString(kept[i].name), kept[i].filter, kept_design_colour(i)});
    return out;
}

std::vector<SpectrumOverlay> spectrum_overlays(const std::vector<KeptDesign>& kept, bool true_gain,
                                               OverlaySpectra& spectra)
{
    std::vector<SpectrumOverlay> out;
    std::vector<SampleBuffer> alive;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i].filtered_audio)
            continue;
        alive.push_back(kept[i].filtered_audio);
        const double scale = kept[i].output_scale;
        const double offset_db = true_gain && scale > 0.0 && std::isfinite(scale) ? -20.0 * std::log10(scale) : 0.0;
        out.push_back({QString::fromStdString(kept[i].name), spectra.spectrum_of(kept[i].filtered_audio),
                       kept_design_colour(i), offset_db});
    }
    spectra.keep_only(alive);
    return out;
}

}  // namespace sorvane
