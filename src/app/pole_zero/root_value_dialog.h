#pragma once

#include "dsp/analog_filter.h"

#include <QString>

#include <optional>

class QWidget;

namespace sorvane {

// The dialog that sets a root's value exactly: its real part and its
// imaginary part in rad/s (0 for a real root), starting from `current`;
// nullopt when the user cancels or a part is not a finite number. Modal.
// QtDialogs::root_value shows it.
[[nodiscard]] std::optional<Complex> ask_root_value(QWidget* parent, const QString& title, Complex current);

}  // namespace sorvane
