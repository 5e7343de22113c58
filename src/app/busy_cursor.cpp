#include "app/busy_cursor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace sorvane {

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

namespace {

// A button emits clicked() while it handles the mouse release (or the
// release of Space), so the filter hands that event on to the button itself
// under a BusyCursor and swallows the original delivery.
class BusyClickFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (forwarding_ || !is_activation(event))
            return false;
        forwarding_ = true;
        {
            const BusyCursor busy;
            QCoreApplication::sendEvent(watched, event);
        }
        forwarding_ = false;
        return true;
    }

private:
    static bool is_activation(const QEvent* event)
    {
        if (event->type() == QEvent::MouseButtonRelease)
            return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
        if (event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            return key->key() == Qt::Key_Space && !key->isAutoRepeat();
        }
        return false;
    }

    bool forwarding_ = false;
};

}  // namespace

void show_busy_while_clicked(QAbstractButton* button)
{
    if (!button)
        return;
    button->installEventFilter(new BusyClickFilter(button));
}

}  // namespace sorvane
