#pragma once

#include "dsp/spectrogram.h"

#include <QString>

#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class QCPAxisRect;
class QCPColorGradient;

namespace sorvane {

class Figure;

// The colour map of SpectrogramColours (dsp/spectrogram.h).
[[nodiscard]] QCPColorGradient spectrogram_gradient(SpectrogramColours colours);

// How the picture looks, the student's choices beside the transform's.
//  db_top: the level drawn in the brightest colour; NaN: the loudest value
//    of the panes rounded up to 10 dB;
//  db_range: levels from db_top - db_range up are coloured, lower ones are
//    drawn as the darkest.
struct SpectrogramLook {
    FrequencyScale scale = FrequencyScale::linear;
    double db_top = std::numeric_limits<double>::quiet_NaN();
    double db_range = 100.0;
    SpectrogramColours colours = SpectrogramColours::perceptual;
    friend bool operator==(const SpectrogramLook& a, const SpectrogramLook& b)
    {
        return a.scale == b.scale && a.db_range == b.db_range && a.colours == b.colours &&
               (a.db_top == b.db_top || (a.db_top != a.db_top && b.db_top != b.db_top));
    }
};

// One pane: its name ("Clean recording", "Working signal", "Filtered
// result") and its columns, or null while they are being computed (the pane
// is drawn empty).
struct SpectrogramPane {
    std::string name;
    std::shared_ptr<const Spectrogram> data;
};

struct SpectrogramFigureInput {
    std::vector<SpectrogramPane> panes;   // top to bottom, at least one
    int sample_rate = 0;
    double duration_s = 0.0;              // the time axis runs from 0 to here
    SpectrogramSettings settings;         // named in the title
};

// Rows of the colour map of a pane not yet laid out (a laid-out pane has one
// row per pixel of its height, up to twice this).
inline constexpr std::size_t spectrogram_rows = 600;

// The lowest frequency of the logarithmic axis, Hz.
inline constexpr double spectrogram_log_floor_hz = 20.0;

// Clears the figure and draws the panes stacked, sharing their time axis
// (0 to duration_s, the default view) and their frequency axis (0, or
// 20 Hz on the logarithmic axis, to half the sample rate; the mel axis is
// labelled in Hz), with one colour scale in dB on the right named after the
// scaling, the window, size and overlap in the title, the pane's name in
// its corner, the readout "t = … s   f = … Hz   {pane}: … dB" under the
// pointer and a CSV table of every pane's columns. Then redraws.
void draw_spectrogram(Figure& figure, const SpectrogramFigureInput& input, const SpectrogramLook& look);

// Replaces the columns of one pane of a figure drawn by draw_spectrogram
// (after a zoom or a new filtered result), keeping the view, the look and the
// other panes; then redraws. Does nothing for a pane the figure does not have.
void set_spectrogram_pane(Figure& figure, std::size_t pane, std::shared_ptr<const Spectrogram> data);

// The panes of a figure drawn by draw_spectrogram; empty otherwise.
[[nodiscard]] std::vector<QCPAxisRect*> spectrogram_areas(const Figure& figure);

// The readout text at a point of pane `pane`, time in seconds and
// frequency in Hz; empty where the pane has no value.
[[nodiscard]] QString spectrogram_readout(const Figure& figure, std::size_t pane, double t_s, double f_hz);

// The time range shown (the first pane's horizontal axis), seconds.
[[nodiscard]] std::pair<double, double> spectrogram_time_range(const Figure& figure);

}  // namespace sorvane
