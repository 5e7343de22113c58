#pragma once

#include <qcustomplot.h>

namespace sorvane {

// The grid of one axis, drawn as QCPGrid draws it, but kept as an image
// while nothing it depends on changes (the axis rect, range, scale, ticks,
// pens, device pixel ratio) and blended in one go on later replots.
//
// Why: a line of the grid that spans more than about a hundred rows makes
// Qt's raster engine hand its fill to a pool of threads and wait for them;
// a logarithmic frequency axis has dozens of such lines, and on a shared
// or virtual machine the hand-offs, not the pixels, are most of a replot.
//
// The images live in the plot (a few per plot), so that a figure rebuilt
// with the same axes, as on every frame of a drag, finds them again. A grid
// is cached only once it has been drawn twice alike; exports (painters in
// pmNoCaching or pmVectorized mode) always draw the lines themselves.
//
// Install with `install_cached_grid(axis)` after styling axis->grid(): the
// axis's own grid is hidden, and this one copies its pens and flags.
class CachedGrid : public QCPGrid {
public:
    explicit CachedGrid(QCPAxis* axis);

protected:
    void draw(QCPPainter* painter) override;

private:
    QCPAxis* axis_;
};

// Hides axis->grid() and draws an equal grid through CachedGrid.
CachedGrid* install_cached_grid(QCPAxis* axis);

}  // namespace sorvane
