/*
 * Draws an axis grid as lines the first time a given look is seen, renders it to an image the
 * second time, and copies that image from then on. Each draw gathers the state the pixels depend
 * on into a key and looks it up in a small most-recently-used list. That list is a child object of
 * the plot, so it is shared by the plot's grids and outlives any single one of them. Painters
 * whose output must not be cached or whose coordinates are transformed go straight to QCPGrid.
 */
#include "figures/cached_grid.h"

#include <algorithm>
#include <deque>

namespace sorvane {
namespace {

// Everything the pixels of one axis's grid depend on.
struct GridKey {
    QRect area;   // where the layer lets the grid draw
    qreal device_pixel_ratio = 1.0;
    QCPAxis::AxisType axis_type = QCPAxis::atBottom;
    QCPAxis::ScaleType scale_type = QCPAxis::stLinear;
    QCPRange range;
    bool range_reversed = false;
    // Compared by address only and never followed through the key. The tick positions are held by
    // value in ticks, so a ticker that yields other ticks also makes a new key.
    const QCPAxisTicker* ticker = nullptr;
    int tick_count = 0;
    QVector<double> ticks;
    bool sub_ticks = false;
    QPen pen;
    QPen sub_grid_pen;
    QPen zero_line_pen;
    bool sub_grid_visible = false;
    bool antialiased = false;
    bool antialiased_sub_grid = false;
    bool antialiased_zero_line = false;
    QCP::AntialiasedElements plot_antialiased;
    QCP::AntialiasedElements plot_not_antialiased;

    // A property that affects the pixels must be both a field here and part of this comparison;
    // otherwise two different grids would match and a stale image would be shown.
    bool operator==(const GridKey& o) const
    {
        return area == o.area && device_pixel_ratio == o.device_pixel_ratio && axis_type == o.axis_type &&
               scale_type == o.scale_type && range == o.range && range_reversed == o.range_reversed &&
               ticker == o.ticker && tick_count == o.tick_count && ticks == o.ticks &&
               sub_ticks == o.sub_ticks && pen == o.pen && sub_grid_pen == o.sub_grid_pen &&
               zero_line_pen == o.zero_line_pen && sub_grid_visible == o.sub_grid_visible &&
               antialiased == o.antialiased && antialiased_sub_grid == o.antialiased_sub_grid &&
               antialiased_zero_line == o.antialiased_zero_line && plot_antialiased == o.plot_antialiased &&
               plot_not_antialiased == o.plot_not_antialiased;
    }
};

// The grid images of one plot, newest first; an entry without an image
// records a grid drawn once.
class GridImages : public QObject {
public:
    struct Entry {
        GridKey key;
        QImage image;
    };
    // Counts entries with and without an image, over all axes of the plot. A ninth key pushes out
    // the one unused for longest.
    static constexpr std::size_t capacity = 8;

    // Being a child, it is deleted together with the plot. The object name is what lets of() find
    // it again.
    explicit GridImages(QObject* plot) : QObject(plot) { setObjectName(name()); }
    static QString name() { return QStringLiteral("sorvane_grid_images"); }

    static GridImages& of(QCustomPlot* plot)
    {
        if (auto* found = plot->findChild<GridImages*>(name(), Qt::FindDirectChildrenOnly))
            return *found;
        return *new GridImages(plot);
    }

    // The entry of `key`, moved to the front, or a new one there.
    Entry& find_or_add(const GridKey& key, bool& found)
    {
        const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
        found = it != entries_.end();
        if (found) {
            // Moved out first, because erasing destroys the element and invalidates the iterator.
            Entry entry = std::move(*it);
            entries_.erase(it);
            entries_.push_front(std::move(entry));
        } else {
            // The image starts out null, which draw() reads as seen once but not yet rendered.
            entries_.push_front({key, {}});
            if (entries_.size() > capacity)
                entries_.pop_back();
        }
        // The reference is meant for immediate use: a later lookup may reorder the deque or drop
        // the entry.
        return entries_.front();
    }

private:
    std::deque<Entry> entries_;
};

}  // namespace

CachedGrid::CachedGrid(QCPAxis* axis) : QCPGrid(axis), axis_(axis)
{
    setLayer(QStringLiteral("grid"));
}

void CachedGrid::draw(QCPPainter* painter)
{
    QCPAxisRect* rect = axis_->axisRect();
    QCustomPlot* plot = parentPlot();
    const bool exporting = painter->modes().testFlag(QCPPainter::pmNoCaching) ||
                           painter->modes().testFlag(QCPPainter::pmVectorized);
    // The image is made for untransformed widget coordinates, so under a scaled or shifted painter
    // it would be resampled or misplaced; lines are drawn instead.
    if (exporting || rect == nullptr || plot == nullptr || !painter->transform().isIdentity() ||
        painter->device() == nullptr) {
        QCPGrid::draw(painter);
        return;
    }

    GridKey key;
    // The lines lie within the axis rect (give or take a pen's width);
    // clipped as the layer clips them.
    key.area = rect->rect().adjusted(-3, -3, 3, 3);
    if (painter->hasClipping())
        key.area = key.area.intersected(painter->clipBoundingRect().toAlignedRect());
    key.device_pixel_ratio = painter->device()->devicePixelRatioF();
    key.axis_type = axis_->axisType();
    key.scale_type = axis_->scaleType();
    key.range = axis_->range();
    key.range_reversed = axis_->rangeReversed();
    key.ticker = axis_->ticker().data();
    key.tick_count = axis_->ticker() ? axis_->ticker()->tickCount() : 0;
    key.ticks = axis_->tickVector();
    key.sub_ticks = axis_->subTicks();
    key.pen = pen();
    key.sub_grid_pen = subGridPen();
    key.zero_line_pen = zeroLinePen();
    key.sub_grid_visible = subGridVisible();
    key.antialiased = antialiased();
    key.antialiased_sub_grid = antialiasedSubGrid();
    key.antialiased_zero_line = antialiasedZeroLine();
    key.plot_antialiased = plot->antialiasedElements();
    key.plot_not_antialiased = plot->notAntialiasedElements();
    // A grid clipped away entirely would need an image of no size, so it takes no entry either.
    if (key.area.isEmpty()) {
        QCPGrid::draw(painter);
        return;
    }

    bool found = false;
    GridImages::Entry& entry = GridImages::of(plot).find_or_add(key, found);
    if (!found) {
        // Drawn once: lines, as QCPGrid draws them. A grid that changes on
        // every replot (a range being dragged) never pays for an image.
        QCPGrid::draw(painter);
        return;
    }
    // The second draw with the same key pays for the image once; later ones skip to drawImage.
    if (entry.image.isNull()) {
        const qreal dpr = key.device_pixel_ratio;
        // Sized in device pixels: an area of 400 x 300 at a ratio of 1.5 needs 600 x 450. Setting
        // the ratio on the image below lets the painter go on working in logical units.
        QImage image((QSizeF(key.area.size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        // A new QImage has undefined contents, and whatever lies beneath the grid must show
        // between the lines.
        image.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the image is moved into the entry; a QImage
            // must not be moved while it is being painted on.
            QCPPainter image_painter(&image);
            // Puts the area's corner at the image's origin: with an area starting at x = 47, a
            // line at x = 50 lands at 3.
            image_painter.translate(-key.area.topLeft());
            image_painter.setClipRect(key.area);
            // A fresh painter does not carry the hint set on the one passed in, so it is applied
            // again to get the same lines.
            applyDefaultAntialiasingHint(&image_painter);
            QCPGrid::draw(&image_painter);
        }
        entry.image = std::move(image);
    }
    painter->drawImage(key.area.topLeft(), entry.image);
}

// The settings are copied once, so restyling axis->grid() afterwards does not reach the new grid.
CachedGrid* install_cached_grid(QCPAxis* axis)
{
    QCPGrid* own = axis->grid();
    auto* grid = new CachedGrid(axis);
    grid->setPen(own->pen());
    grid->setSubGridPen(own->subGridPen());
    grid->setZeroLinePen(own->zeroLinePen());
    grid->setSubGridVisible(own->subGridVisible());
    grid->setAntialiased(own->antialiased());
    grid->setAntialiasedSubGrid(own->antialiasedSubGrid());
    grid->setAntialiasedZeroLine(own->antialiasedZeroLine());
    // Must come before the axis's own grid is hidden, or the copy would be hidden as well.
    grid->setVisible(own->visible());
    own->setVisible(false);
    return grid;
}

}  // namespace sorvane
