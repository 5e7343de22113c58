#pragma once

#include <QString>

#include <filesystem>

namespace sorvane {

// Where a save dialog opens: the recording's folder, with a file name made
// from the recording's name without its extension followed by `ending`
// ("_filtered.wav", ".sorvane"). Empty without a recording (the dialog then
// opens where it usually does).
[[nodiscard]] QString suggested_save_path(const std::filesystem::path& recording_path, const QString& ending);

// The folder an open dialog starts in: the open project's, else the
// recording's; empty with neither.
[[nodiscard]] QString working_folder(const std::filesystem::path& project_path,
                                     const std::filesystem::path& recording_path);

// A path from a dialog as the file system names it.
[[nodiscard]] std::filesystem::path local_file_path(const QString& path);

}  // namespace sorvane
