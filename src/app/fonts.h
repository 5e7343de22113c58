#pragma once

#include <QFont>
#include <QString>

namespace sorvane {

// The window's typeface (metric-compatible Liberation Sans where Arial itself
// is not installed).
[[nodiscard]] inline QFont arial(int point_size, bool bold = false)
{
    QFont font(QStringLiteral("Arial"), point_size);
    font.setBold(bold);
    return font;
}

}  // namespace sorvane
