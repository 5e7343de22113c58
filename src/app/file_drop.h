#pragma once

#include <QString>

#include <functional>

class QMimeData;
class QObject;
class QWidget;

namespace sorvane {

// The first local file named by a drag's data, or an empty text when the
// drag carries no local file (web links, plain text).
[[nodiscard]] QString dropped_local_file(const QMimeData* data);

// Lets `window` take files dropped onto it: a drag carrying a local file is
// accepted, and on the drop `on_drop` gets that file's path, as long as
// `receiver` (the object `on_drop` acts on) exists. Controls that take drops
// themselves (text boxes) keep doing so.
void accept_file_drops(QWidget* window, QObject* receiver, std::function<void(const QString& path)> on_drop);

}  // namespace sorvane
