/*
 * Turns wheel deltas into scroll steps of whole units, carrying the unused rest over to the next
 * event, and sends the viewport's wheel events through the same path.
 */
#include "app/control_column.h"

#include <QEnterEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace sorvane {

ControlColumn::ControlColumn(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidgetResizable(true);  // the content frame always spans the column
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    setStyleSheet(QStringLiteral("QScrollArea { background: white; }"));
    verticalScrollBar()->setSingleStep(unit_px);
}

int ControlColumn::wheel_units(int delta)
{
    return static_cast<int>(-static_cast<double>(delta) / 120.0);
}

void ControlColumn::wheelEvent(QWheelEvent* event)
{
    pending_delta_ += event->angleDelta().y();
    const int units = wheel_units(pending_delta_);
    // Units have the opposite sign of the delta, so adding takes the scrolled part away: a pending
    // 150 gives -1 unit and leaves 30, -250 gives 2 units and leaves -10.
    pending_delta_ += units * 120;
    QScrollBar* bar = verticalScrollBar();
    // QScrollBar clamps the value to its range, so no end check is needed.
    bar->setValue(bar->value() + units * unit_px);
    event->accept();
}

bool ControlColumn::viewportEvent(QEvent* event)
{
    // The viewport's own wheel handling scrolls by the platform's step; route
    // it through the whole-unit rule above instead.
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return true;
    }
    return QScrollArea::viewportEvent(event);
}

void ControlColumn::enterEvent(QEnterEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QScrollArea::enterEvent(event);
}

}  // namespace sorvane
