#pragma once

#include "app/pole_zero/plane_view.h"
#include "dsp/pole_zero.h"

#include <QString>

#include <optional>

namespace sorvane {

// What the s-plane shows: the roots of H (none when its denominator is
// zero), the hovered and the selected root ringed, and the facts of the
// hovered root (else the selected one) in a box beside it.
struct SPlaneScene {
    const PoleZeroForm* form = nullptr;
    std::optional<RootRef> hovered;
    std::optional<RootRef> selected;
    QString facts;
};

// What the z-plane shows: the unit circle, fs/2 and the design frequency
// on it, and the digital roots (null when the filter is not sampled: no
// recording, or a design frequency outside (0, fs/2)).
struct ZPlaneScene {
    std::optional<int> sample_rate;
    double design_freq_hz = 1.0;
    const DigitalRoots* roots = nullptr;
    bool has_analog_poles = false;   // H has poles (its digital ones may be missing)
    QString hover_text;              // the facts of the digital root under the pointer
    Complex hover_at;
};

// Titles, axis labels, fonts and grids of the two planes, once.
void style_planes(PlaneView& s_plane, PlaneView& z_plane);

// Each draws its plane anew from the scene (the view's box already set).
void draw_s_plane(PlaneView& s_plane, const SPlaneScene& scene);
void draw_z_plane(PlaneView& z_plane, const ZPlaneScene& scene);

// The hover text of a digital root: "Digital pole pair: z = ... ± j...",
// its radius, angle and that angle's frequency in Hz.
[[nodiscard]] QString z_root_text(const RootGroup& group, RootKind kind, double sample_rate);

}  // namespace sorvane
