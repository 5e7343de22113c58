#pragma once

#include <QPointer>

#include <optional>
#include <utility>

class QCPAxisRect;
class QCPItemRect;
class QCPItemStraightLine;
class QCPLayer;

namespace sorvane {

class Figure;

// The marks of a playback over a waveform figure: the chosen start point (a
// dashed line), the selected segment (shaded) and the playhead (a line that
// moves while the sound plays). Times in seconds on the figure's horizontal
// axis. They live on a buffered layer of their own above the curves, so
// moving the playhead repaints that layer alone, not the curves.
//
// A builder clears the figure's items; attach() makes the marks again in the
// figure's plot area number `area_index` (the first by default), with the
// values they had.
class PlaybackMarks {
public:
    explicit PlaybackMarks(Figure& figure, int area_index = 0);

    // After the figure was drawn anew. Without a plot area the marks wait
    // for the next attach().
    void attach();

    void set_start(std::optional<double> t_s);
    // [from, to] in either order; none removes the shading.
    void set_segment(std::optional<std::pair<double, double>> span_s);
    // None hides the playhead.
    void set_playhead(std::optional<double> t_s);

    [[nodiscard]] std::optional<double> start() const { return start_s_; }
    [[nodiscard]] std::optional<std::pair<double, double>> segment() const { return segment_s_; }
    [[nodiscard]] std::optional<double> playhead() const { return playhead_s_; }

    // Repaints the marks' layer alone (the whole figure when it was never
    // drawn; a hidden figure is drawn whole when next shown).
    void repaint();

private:
    void place();

    Figure& figure_;
    int area_index_ = 0;
    QCPLayer* layer_ = nullptr;
    QPointer<QCPAxisRect> area_;
    QPointer<QCPItemStraightLine> start_line_;
    QPointer<QCPItemRect> segment_rect_;
    QPointer<QCPItemStraightLine> playhead_line_;
    std::optional<double> start_s_;
    std::optional<std::pair<double, double>> segment_s_;
    std::optional<double> playhead_s_;
};

}  // namespace sorvane
