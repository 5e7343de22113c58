/*
 * Forwards a figure menu's requests to the shared dialogs with the stored parent window, and
 * returns the chosen path unchanged, empty on cancel.
 */
#include "app/figure_menu_host.h"

#include "app/dialogs.h"

namespace sorvane {

QString DialogsFigureMenuHost::save_path(const QString& title, const QString& default_suffix,
                                         const QStringList& filters)
{
    return dialogs_.save_file(&parent_, title, default_suffix, filters);
}

void DialogsFigureMenuHost::report_error(const QString& message)
{
    dialogs_.error(&parent_, QStringLiteral("Error"), message);
}

}  // namespace sorvane
