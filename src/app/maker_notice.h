#pragma once

#include <QString>

namespace sorvane {

// The maker's notice: credit and licence texts shown in the window title,
// the header strip and the About dialog. Read through QSettings (group
// "notice"), so a course can brand its copy; the program writes no settings.
struct MakerNotice {
    QString title_mark;     // window title, after " @ "
    QString header_notice;  // one line, header strip
    QString about_notice;   // several lines, About dialog
    QString author_line;    // About dialog, technical information
};

[[nodiscard]] MakerNotice read_maker_notice();

}  // namespace sorvane
