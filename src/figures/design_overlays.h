#pragma once

#include "base/sample_buffer.h"
#include "dsp/analog_filter.h"
#include "dsp/design_template.h"

#include <QColor>
#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace sorvane {

class Figure;

// Kept designs drawn over a finished figure, for comparison with the current
// design: each in its own colour with a legend entry under its name. The
// overlays are added after the figure's builder ran (draw_bode,
// draw_spectrum), to whatever plot areas and legend it made, so the
// builders need not know about them.

// The colour of the kept design at `index` (0-based); eight colours apart
// from the figures' own blue, red and green, repeating after that.
[[nodiscard]] QColor kept_design_colour(std::size_t index);

struct BodeOverlay {
    QString name;
    AnalogFilter filter;
    QColor colour;
};

struct SpectrumOverlay {
    QString name;
    SampleBuffer spectrum_db;   // as spectrum_db() gives it for the design's result
    QColor colour;
    // Added to the spectrum as drawn and ranged: -20 log10 of the design's
    // output scale in the true-gain view, so that each kept result is seen
    // before its own peak scaling, as the current one is.
    double value_offset_db = 0.0;
};

// The template of a pass/stop design on the Bode figure's magnitude area
// (its first): each region the magnitude must stay out of shaded, below the
// pass-band level and above the stop-band level, and in a box at the lower
// left the worst margin of H(s) and, when given, of the applied digital
// filter, each with where it is. Drawn under the curves. Nothing happens for
// a figure without plot areas.
struct TemplateOverlay {
    DesignTemplate limits;
    TemplateMargin analog;
    std::optional<TemplateMargin> applied;
};
void draw_design_template(Figure& figure, const TemplateOverlay& overlay);

// The box's text: "Template, worst margin" and one line per curve.
[[nodiscard]] QString template_margin_text(const TemplateOverlay& overlay);

// Adds |H(s)| and the phase of each overlay to the Bode figure's upper and
// lower plot areas, on the grid of bode_data(filter, sample_rate), with one
// legend entry per overlay (in the figure's legend, or in a new one at the
// upper right that also names the figure's own first curve). The vertical
// ranges and default views widen to show the overlays. Nothing happens for
// an empty list or a figure without plot areas. A filter whose response
// cannot be computed on the grid propagates its sorvane::Error.
void draw_bode_overlays(Figure& figure, const std::vector<BodeOverlay>& overlays, int sample_rate);

// Adds each overlay's spectrum (bin k at k * sample_rate / n Hz, n the
// length of the signal) to the spectrum figure's plot area and legend, each
// moved by its value_offset_db.
// Nothing happens for an empty list or a figure without a plot area.
void draw_spectrum_overlays(Figure& figure, const std::vector<SpectrumOverlay>& overlays,
                            std::size_t signal_length, int sample_rate);

// Spectra of kept designs' results, remembered while their buffers live
// (buffers are immutable: the same buffer is the same signal), so that a
// redraw transforms only new results.
class OverlaySpectra {
public:
    // spectrum_db of `signal`; null for a null signal.
    [[nodiscard]] SampleBuffer spectrum_of(const SampleBuffer& signal);
    // Forgets every spectrum whose signal is not in `alive`.
    void keep_only(const std::vector<SampleBuffer>& alive);

private:
    struct Entry {
        SampleBuffer signal;
        SampleBuffer spectrum;
    };
    std::vector<Entry> entries_;
};

}  // namespace sorvane
