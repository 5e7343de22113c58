/*
 * Works out starting folders and file names for the file dialogs from the project and recording
 * paths, and converts between Qt's strings and filesystem paths using Qt's file name encoding.
 */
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
    // Drops only the last suffix: "take.1.wav" with "_filter.py" gives "take.1_filter.py" beside
    // the recording.
    return QDir(recording.absolutePath()).filePath(recording.completeBaseName() + ending);
}

QString working_folder(const std::filesystem::path& project_path, const std::filesystem::path& recording_path)
{
    // The project's folder wins; the recording's serves only when there is no project.
    const std::filesystem::path& beside = project_path.empty() ? recording_path : project_path;
    if (beside.empty())
        return {};
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(beside.string()))).absolutePath();
}

std::filesystem::path local_file_path(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

}  // namespace sorvane
