/*
 * Builds a one-line description of a student's work, adding a part for each thing that is present.
 */
#include "app/work_summary.h"

namespace sorvane {

QString work_summary(const std::filesystem::path& recording_path, bool noise,
                     const std::optional<FilterDesign>& applied, std::size_t kept_designs)
{
    QString what = recording_path.empty()
                       ? QStringLiteral("no recording")
                       : QStringLiteral("the recording %1").arg(QString::fromStdString(recording_path.filename().string()));
    if (noise)
        what += QStringLiteral(", noise");
    // Both texts go in through one arg call, so a "%2" inside the numerator text is not taken for
    // a place to fill.
    if (applied)
        what += QStringLiteral(", H(s) = %1 / %2")
                    .arg(QString::fromStdString(applied->numerator_text),
                         QString::fromStdString(applied->denominator_text));
    if (kept_designs > 0)
        what += QStringLiteral(", %1 kept design%2").arg(kept_designs).arg(kept_designs == 1 ? "" : "s");
    return what;
}

}  // namespace sorvane
