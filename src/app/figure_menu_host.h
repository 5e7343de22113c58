#pragma once

#include "figures/figure.h"

class QWidget;

namespace sorvane {

class Dialogs;

// The figures' context menus, answered through the window's dialog seam:
// the save dialog is the seam's save_file, a failed save its "Error" box.
// Holds references only; both must outlive the figures it is set on.
class DialogsFigureMenuHost final : public FigureMenuHost {
public:
    DialogsFigureMenuHost(Dialogs& dialogs, QWidget& parent) : dialogs_(dialogs), parent_(parent) {}

    QString save_path(const QString& title, const QString& default_suffix, const QStringList& filters) override;
    void report_error(const QString& message) override;

private:
    Dialogs& dialogs_;
    QWidget& parent_;
};

}  // namespace sorvane
