/*
 * Turns file drags over a window into calls of a callback: an event filter on the window accepts
 * drags naming a local file and, on the drop, passes on its path.
 */
#include "app/file_drop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace sorvane {

QString dropped_local_file(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    // Given a web link and then two local files, the loop skips the link and returns the first
    // file's path; the second is ignored.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

namespace {

class FileDropFilter final : public QObject {
public:
    FileDropFilter(QObject* parent, QObject* receiver, std::function<void(const QString&)> on_drop)
        : QObject(parent), receiver_(receiver), on_drop_(std::move(on_drop))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // This cast also fits drag-enter events, because QDragEnterEvent derives from
            // QDragMoveEvent.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (dropped_local_file(drag->mimeData()).isEmpty())
                return false;
            drag->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = dropped_local_file(drop->mimeData());
            // The QPointer turns null when the receiver is destroyed, so a later drop does not run
            // the callback.
            if (path.isEmpty() || !receiver_)
                return false;
            drop->acceptProposedAction();
            on_drop_(path);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    QPointer<QObject> receiver_;
    std::function<void(const QString&)> on_drop_;
};

}  // namespace

void accept_file_drops(QWidget* window, QObject* receiver, std::function<void(const QString& path)> on_drop)
{
    window->setAcceptDrops(true);
    // The window is the filter's parent and deletes it.
    window->installEventFilter(new FileDropFilter(window, receiver, std::move(on_drop)));
}

}  // namespace sorvane
