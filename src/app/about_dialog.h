#pragma once

#include "app/maker_notice.h"

#include <QDialog>

namespace sorvane {

// The About window: the program's name and subject, what it offers, the
// maker's notice and the technical facts. Application-modal, fixed in size,
// deleted when closed ("✓ Close", Escape or the window manager) and closed
// with its parent main window. Open it with show(): it never blocks.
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
};

}  // namespace sorvane
