/*
 * Looks up four notice texts in the application's settings and falls back to built-in wording for
 * a key that is absent. A key that is present but empty stays empty, so a text can be blanked.
 */
#include "app/maker_notice.h"

#include <QSettings>

namespace sorvane {

MakerNotice read_maker_notice()
{
    // Default construction finds the store through QCoreApplication's organisation and application
    // names, so these must be set before the call.
    const QSettings settings;
    // The key "title_mark" becomes "notice/title_mark".
    const auto text = [&settings](const char* key, const QString& fallback) {
        return settings.value(QStringLiteral("notice/") + QLatin1String(key), fallback).toString();
    };
    // The values are matched to the struct's fields by position, so keep both orders the same.
    return MakerNotice{
        text("title_mark", QStringLiteral("Free software, GPL-3.0-or-later")),
        text("header_notice",
             QStringLiteral("Sorvane is free software: you may share and adapt it under the GNU "
                            "General Public License, version 3 or later.")),
        text("about_notice",
             QStringLiteral("Copyright © 2025 the Sorvane developers.\n"
                            "Sorvane is free software: you can redistribute it and/or modify it "
                            "under the terms of the GNU General Public License as published by the "
                            "Free Software Foundation, either version 3 of the License, or (at your "
                            "option) any later version.\n"
                            "It is distributed in the hope that it will be useful, but WITHOUT ANY "
                            "WARRANTY; see the GNU General Public License for more details.")),
        text("author_line", QStringLiteral("Author: the Sorvane developers, for the Tavrel course")),
    };
}

}  // namespace sorvane
