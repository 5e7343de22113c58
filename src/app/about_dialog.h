#pragma once

#include "app/maker_notice.h"

#include <QDialog>

namespace sorvane {

// The About window: the program's name and subject, what it offers, the
// maker's notice and the technical facts. Fixed in size, deleted when closed
// ("✓ Close", Escape or the window manager) and closed with its parent main
// window. Open it with show(): it never blocks.
//
// While it is shown it holds the input: mouse, wheel, key, shortcut and drop
// events meant for any other window of the program are dropped, and the
// main window handing the activation back gives it to the dialog again. It
// is not modal in Qt's sense, since Qt would then also drop the window
// manager's close request on the main window, and closing the main window
// must end the program whatever is open.
//
// The width is fixed at 600 pixels. The height is what the sections need
// (at least 500), capped to the screen; on a screen too low for it the
// sections scroll while the "✓ Close" row stays in view.
class AboutDialog final : public QDialog {
    Q_OBJECT
public:
    AboutDialog(QWidget* main_window, const MakerNotice& notice);

    // The description of the "📋 Application Description" section, its lines
    // joined by line breaks (trailing blanks included).
    [[nodiscard]] static QString description_text();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] bool holds_input_from(QObject* receiver) const;
};

}  // namespace sorvane
