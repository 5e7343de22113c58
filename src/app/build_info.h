#pragma once

#include <QString>

namespace sorvane {

// What the program is built with: the language and every library linked
// into it, each with the version the library reports at run time (Eigen and
// QCustomPlot only know the version they were compiled as). For the About
// dialog's "Built with: " line, e.g. "C++20, Qt 6.4.2, QCustomPlot 2.1.0, ...".
[[nodiscard]] QString built_with();

}  // namespace sorvane
