#pragma once

#include <QWidget>

#include <stdexcept>

namespace sorvane {

// The one panel, tab or menu of type Part inside a window, for scripts,
// benchmarks and tests that drive the window as a user would. The parts
// themselves never look each other up: they talk through the Controller.
template <class Part>
[[nodiscard]] Part& window_part(QWidget& window)
{
    auto* part = window.findChild<Part*>();
    if (part == nullptr)
        throw std::logic_error("the window has no such part");
    return *part;
}

}  // namespace sorvane
