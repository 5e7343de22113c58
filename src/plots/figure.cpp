/*
 * Keeps a QCustomPlot canvas that starts without plot areas and gains them from builders, which
 * register each area with its axis ranges in homes_. That list serves both the double-click reset
 * and the pointer readout, which looks up the area under the mouse and formats its coordinates.
 * The readout is one text item, made on first use and kept until the figure is cleared. A redraw
 * asked for while the widget is hidden is noted in stale_ and done at the next paint event.
 */
#include "plots/figure.h"

#include "plots/text_box.h"

#include <cmath>

namespace sorvane {

Figure::Figure(QWidget* parent) : QCustomPlot(parent)
{
    resize(nominal_width_px, nominal_height_px);
    // A hidden widget gets its resize event only when first shown; the
    // command-line tool never shows its figures.
    setViewport(rect());
    setMinimumSize(200, 150);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setBackground(Qt::white);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setMouseTracking(true);
    clear_figure();
}

QSize Figure::sizeHint() const
{
    return {nominal_width_px, nominal_height_px};
}

void Figure::clear_figure()
{
    clearItems();
    // clearItems has deleted the text item, so the pointer must be dropped; show_readout makes a
    // new one when it needs it.
    readout_ = nullptr;
    clearPlottables();
    plotLayout()->clear();
    // Clearing the grid leaves its empty cells behind; this removes them, so builders start again
    // from row 0.
    plotLayout()->simplify();
    homes_.clear();
}

bool Figure::has_plot_area() const
{
    return axisRectCount() > 0;
}

void Figure::add_home_view(QCPAxisRect* area, const QString& x_name, const QString& x_unit,
                           const QString& y_name, const QString& y_unit)
{
    // The ranges are copied, so later zooming does not change them. The area is a bare pointer
    // that is good until the next clear_figure.
    homes_.push_back({area, area->axis(QCPAxis::atBottom)->range(),
                      area->axis(QCPAxis::atLeft)->range(), x_name, x_unit, y_name, y_unit});
}

void Figure::reset_view()
{
    for (const HomeView& home : homes_) {
        home.area->axis(QCPAxis::atBottom)->setRange(home.x);
        home.area->axis(QCPAxis::atLeft)->setRange(home.y);
    }
}

void Figure::refresh()
{
    if (isVisible()) {
        stale_ = false;
        replot();
    } else {
        stale_ = true;
    }
}

void Figure::paintEvent(QPaintEvent* event)
{
    if (stale_) {
        stale_ = false;
        // The buffers are redrawn at once but the repaint is only scheduled, since an immediate
        // repaint would re-enter this paint event.
        replot(rpQueuedRefresh);
    }
    QCustomPlot::paintEvent(event);
}

static QString readout_number(double value)
{
    const double magnitude = std::abs(value);
    // 0.005 and 2000000 take this short form, "0.005" and "2e+06". Zero is kept out of it and
    // gives "0.0000"; 12.5 gives "12.50" and 250 gives "250.0".
    if (magnitude != 0.0 && (magnitude < 1e-2 || magnitude >= 1e6))
        return QString::number(value, 'g', 4);
    const int decimals = magnitude >= 100 ? 1 : (magnitude >= 1 ? 2 : 4);
    return QString::number(value, 'f', decimals);
}

QString Figure::readout_at(const QPointF& pos) const
{
    for (const HomeView& home : homes_) {
        if (!home.area->rect().contains(pos.toPoint()))
            continue;
        const double x = home.area->axis(QCPAxis::atBottom)->pixelToCoord(pos.x());
        const double y = home.area->axis(QCPAxis::atLeft)->pixelToCoord(pos.y());
        // trimmed drops the space left behind when the y unit is empty, as it is for the waveform.
        return QStringLiteral("%1 = %2 %3,  %4 = %5 %6")
            .arg(home.x_name, readout_number(x), home.x_unit, home.y_name, readout_number(y),
                 home.y_unit)
            .trimmed();
    }
    return {};
}

void Figure::set_readout_enabled(bool enabled)
{
    readout_enabled_ = enabled;
    if (readout_ != nullptr)
        readout_->setVisible(enabled && !readout_->text().isEmpty());
}

void Figure::show_readout(const QString& text)
{
    if (readout_ == nullptr) {
        if (text.isEmpty() || !has_plot_area())
            return;
        readout_ = new QCPItemText(this);
        readout_->setLayer(QStringLiteral("overlay"));
        readout_->setClipToAxisRect(false);
        readout_->position->setType(QCPItemPosition::ptAbsolute);
        readout_->setPositionAlignment(Qt::AlignRight | Qt::AlignTop);
        readout_->setPadding(QMargins(4, 2, 4, 2));
        readout_->setBrush(QColor(255, 255, 255, 220));
        readout_->setPen(QPen(QColor(120, 120, 120)));
        QFont font = this->font();
        font.setPixelSize(figure_font_px(9));
        readout_->setFont(font);
    }
    readout_->position->setCoords(width() - 6, 4);
    readout_->setText(text);
    readout_->setVisible(readout_enabled_ && !text.isEmpty());
    // Only the overlay layer is redrawn, so moving the pointer does not draw the curves again.
    layer(QStringLiteral("overlay"))->replot();
}

void Figure::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!has_plot_area()) {
        QCustomPlot::mouseDoubleClickEvent(event);
        return;
    }
    reset_view();
    replot();
    event->accept();
}

void Figure::mouseMoveEvent(QMouseEvent* event)
{
    QCustomPlot::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton)
        show_readout(readout_at(event->position()));
}

void Figure::leaveEvent(QEvent* event)
{
    QCustomPlot::leaveEvent(event);
    if (readout_ != nullptr && readout_->visible())
        show_readout({});
}

}  // namespace sorvane
