/*
 * Restores a project into a temporary session, filters it if it has no result yet, and hands it to
 * the caller only when both steps have succeeded.
 */
#include "cli/project_steps.h"

#include "cli/command_line.h"
#include "session/project.h"

namespace sorvane::cli {

std::vector<std::string> open_and_filter_project(const std::filesystem::path& path, Session& session,
                                                 Progress* progress)
{
    const Project project = run_step("Could not open project: ", [&] { return read_project(path); });
    if (project.recording_path.empty() && !project.generated_recording)
        throw StepFailure{"Could not open project: " + path.string() +
                          ": the project names no recording, so there is nothing to filter"};
    Session opened;
    // Set before opening, so that loading the recording can report progress as well as the
    // filtering.
    opened.set_progress(progress);
    require("Could not open project: ", opened.open_project(project));
    // The design last applied takes precedence; the project's current design is used only when
    // none was applied.
    if (!opened.state().filtered_audio)
        require("Filter application failed: ", opened.apply_filter(project.applied_design.value_or(project.design)));
    session = std::move(opened);
    return project.warnings;
}

}  // namespace sorvane::cli
