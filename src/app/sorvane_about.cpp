#include "app/sorvane.h"

#include "app/about_dialog.h"

namespace sorvane {

// Builds a new dialog at each press and returns at once; the dialog holds
// the input until it is closed and then deletes itself.
void Sorvane::show_about_dialog()
{
    auto* dialog = new AboutDialog(root_, notice_);
    dialog->show();
}

}  // namespace sorvane
