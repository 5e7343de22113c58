#pragma once

#include "session/session.h"

#include <filesystem>
#include <string>
#include <vector>

namespace sorvane::cli {

// Reads the project file at `path` and restores it into `session`, as
// "Open Project…" does in the window. A project whose design has no result
// on its working signal (saved before "Apply Filter", or with noise added or
// removed after it) is then filtered with its design, as pressing
// "Apply Filter" would, so that there is always a result to write or
// measure. Returns the notes from reading the file (a recording that has
// changed since the project was saved). Throws StepFailure:
// "Could not open project: ..." (unreadable or invalid file, a recording
// that cannot be loaded, a project without a recording) or
// "Filter application failed: ...". The session is unchanged on failure.
// The session's long steps report to `progress` (see Session::set_progress).
std::vector<std::string> open_and_filter_project(const std::filesystem::path& path, Session& session,
                                                 Progress* progress = nullptr);

}  // namespace sorvane::cli
