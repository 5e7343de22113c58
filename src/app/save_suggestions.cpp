#include "app/save_suggestions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace sorvane {

QString suggested_save_path(const std::filesystem::path& recording_path, const QString& ending)
{
    if (recording_path.empty())
        return {};
    const QFileInfo recording(QFile::decodeName(QByteArray::fromStdString(recording_path.string())));
    return QDir(recording.absolutePath()).filePath(recording.completeBaseName() + ending);
}

std::filesystem::path local_file_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace sorvane
