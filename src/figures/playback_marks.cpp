/*
 * Draws a start line, a shaded segment and a playhead line over one axis rect of a figure, on a
 * layer of their own. attach() creates the items and has to run again after a builder has cleared
 * the figure. The setters store their times and pass them to place(), which moves or hides the
 * items, so times set before attach() appear once it runs. No setter redraws; repaint() does that.
 */
#include "figures/playback_marks.h"

#include "figures/figure.h"

#include <algorithm>

namespace sorvane {

namespace {

constexpr const char* layer_name = "playback";

// The figure owns the returned item. A QCPItemStraightLine runs endlessly through its two points,
// so the clip rect is what confines it to this plot area.
QCPItemStraightLine* vertical_line(Figure& figure, QCPAxisRect* area, QCPLayer* layer, const QPen& pen)
{
    auto* line = new QCPItemStraightLine(&figure);
    line->setLayer(layer);
    line->setClipAxisRect(area);
    for (QCPItemPosition* p : {line->point1, line->point2}) {
        p->setAxisRect(area);
        p->setAxes(area->axis(QCPAxis::atBottom), area->axis(QCPAxis::atLeft));
        p->setTypeX(QCPItemPosition::ptPlotCoords);
        p->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    line->setPen(pen);
    line->setSelectable(false);
    return line;
}

}  // namespace

PlaybackMarks::PlaybackMarks(Figure& figure, int area_index) : figure_(figure), area_index_(area_index) {}

void PlaybackMarks::attach()
{
    // The layer of its own is made with the first marks: a buffered layer
    // sets up the figure's paint buffers, which a figure that shows nothing
    // yet (at start-up) does not need.
    if (layer_ == nullptr) {
        // An existing layer of this name is taken over as it is; otherwise a new one goes directly
        // above "main", so the marks cover the curves.
        layer_ = figure_.layer(QString::fromLatin1(layer_name));
        if (layer_ == nullptr) {
            figure_.addLayer(QString::fromLatin1(layer_name), figure_.layer(QStringLiteral("main")),
                             QCustomPlot::limAbove);
            layer_ = figure_.layer(QString::fromLatin1(layer_name));
            layer_->setMode(QCPLayer::lmBuffered);
        }
    }
    // The figure's builders delete every item; drop whatever is left of ours.
    for (QCPAbstractItem* item : std::initializer_list<QCPAbstractItem*>{start_line_, segment_rect_, playhead_line_})
        if (item != nullptr)
            figure_.removeItem(item);
    // A null area_ makes place() return before it touches any item.
    area_ = figure_.axisRectCount() > area_index_ ? figure_.axisRect(area_index_) : nullptr;
    if (area_ == nullptr)
        return;

    // Created before the two lines, so on their shared layer the segment is painted beneath them.
    segment_rect_ = new QCPItemRect(&figure_);
    segment_rect_->setLayer(layer_);
    segment_rect_->setClipAxisRect(area_);
    for (QCPItemPosition* p : {segment_rect_->topLeft, segment_rect_->bottomRight}) {
        p->setAxisRect(area_);
        p->setAxes(area_->axis(QCPAxis::atBottom), area_->axis(QCPAxis::atLeft));
        p->setTypeX(QCPItemPosition::ptPlotCoords);
        p->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    segment_rect_->setPen(QPen(QColor(230, 140, 0, 170), 1.0));
    segment_rect_->setBrush(QColor(255, 170, 0, 55));
    segment_rect_->setSelectable(false);

    QPen dashed(QColor(60, 60, 60), 1.2, Qt::DashLine);
    start_line_ = vertical_line(figure_, area_, layer_, dashed);
    playhead_line_ = vertical_line(figure_, area_, layer_, QPen(QColor(0, 150, 60), 2.0));
    place();
}

void PlaybackMarks::set_start(std::optional<double> t_s)
{
    start_s_ = t_s;
    place();
}

void PlaybackMarks::set_segment(std::optional<std::pair<double, double>> span_s)
{
    // The span may come in either order: (4.0, 1.5) is stored as (1.5, 4.0), which keeps topLeft
    // on the left.
    if (span_s && span_s->first > span_s->second)
        std::swap(span_s->first, span_s->second);
    segment_s_ = span_s;
    place();
}

void PlaybackMarks::set_playhead(std::optional<double> t_s)
{
    playhead_s_ = t_s;
    place();
}

void PlaybackMarks::place()
{
    if (area_ == nullptr || start_line_ == nullptr || segment_rect_ == nullptr || playhead_line_ == nullptr)
        return;
    // Two heights within the vertical range fix each vertical line; on a
    // logarithmic axis both are above 0.
    const QCPRange heights = area_->axis(QCPAxis::atLeft)->range();
    const double low = heights.lower;
    // An empty range would make both points coincide and leave the line without a direction: 5 to
    // 5 becomes 5 and 6.
    const double high = heights.upper > heights.lower ? heights.upper : heights.lower + 1.0;
    start_line_->setVisible(start_s_.has_value());
    if (start_s_) {
        start_line_->point1->setCoords(*start_s_, low);
        start_line_->point2->setCoords(*start_s_, high);
    }
    segment_rect_->setVisible(segment_s_.has_value());
    if (segment_s_) {
        // Vertical ratios run from 0 at the top of the axis rect to 1 at its bottom, so the
        // segment fills the full height at any zoom, while its sides follow the time axis.
        segment_rect_->topLeft->setCoords(segment_s_->first, 0.0);
        segment_rect_->bottomRight->setCoords(segment_s_->second, 1.0);
    }
    playhead_line_->setVisible(playhead_s_.has_value());
    if (playhead_s_) {
        playhead_line_->point1->setCoords(*playhead_s_, low);
        playhead_line_->point2->setCoords(*playhead_s_, high);
    }
}

// Replotting just the buffered layer leaves the curves undrawn, which keeps a moving playhead
// cheap.
void PlaybackMarks::repaint()
{
    if (!figure_.isVisible() || layer_ == nullptr)
        figure_.refresh();   // marked stale: drawn whole when next shown
    else
        layer_->replot();
}

}  // namespace sorvane
