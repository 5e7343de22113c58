// Any bytes as the text of a project file: the reader either refuses them
// with sorvane::Error naming the file, or returns a project that keeps the
// promises of project.h (a format version it reads, design_filtered only
// with applied_design, at most max_kept_designs kept designs in colours of
// their own, a finite playback start from 0 on, a finite noise level, an
// absolute recording path) and
// that saving writes and reading reads back the same: nothing is lost.
//
// The text goes through parse_project, the part of read_project that works
// on the text: it opens no file, so no recording path in the input, however
// it is made, can make the fuzzer read a file.
#include "base/error.h"
#include "session/project.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Where the project is said to live: only a name for the messages and the
// folder the recording path is resolved against.
const std::filesystem::path project_path = "/fuzz/projects/work.sorvane";

bool valid(const sorvane::Project& p)
{
    if (p.format_version < 1 || p.format_version > sorvane::project_format_version)
        return false;
    if (p.design_filtered && !p.applied_design)
        return false;
    if (p.kept_designs.size() > sorvane::max_kept_designs)
        return false;
    for (std::size_t i = 0; i < p.kept_designs.size(); ++i) {
        const auto& colour = p.kept_designs[i].colour;
        if (colour && *colour >= sorvane::max_kept_designs)
            return false;
        for (std::size_t j = 0; j < i; ++j)
            if (colour && p.kept_designs[j].colour == colour)
                return false;
    }
    if (!std::isfinite(p.playback.start_s) || p.playback.start_s < 0.0)
        return false;
    if (p.noise && !std::isfinite(p.noise->settings.level_db))
        return false;
    if (!p.recording_path.empty() && !p.recording_path.is_absolute())
        return false;
    if (p.recording_check && p.recording_path.empty())
        return false;
    return p.warnings.empty();  // only read_project's recording check warns
}

bool same(const sorvane::Project& a, const sorvane::Project& b)
{
    return a.recording_path == b.recording_path && a.recording_check == b.recording_check &&
           a.design == b.design && a.applied_design == b.applied_design &&
           a.design_filtered == b.design_filtered && a.noise == b.noise && a.noise_inputs == b.noise_inputs &&
           a.kept_designs == b.kept_designs && a.playback == b.playback && a.unknown_fields == b.unknown_fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    sorvane::Project project;
    try {
        project = sorvane::parse_project(text, project_path);
    } catch (const sorvane::Error& e) {
        const std::string message = e.what();
        const std::string prefix = project_path.filename().string() + ": ";
        if (message.size() <= prefix.size() || message.compare(0, prefix.size(), prefix) != 0)
            std::abort();
        return 0;
    }
    if (!valid(project))
        std::abort();

    // Saved and read again, the project is the same; saved once more, the
    // text is the same byte for byte.
    const std::string saved = sorvane::project_text(project_path, project);
    const sorvane::Project again = sorvane::parse_project(saved, project_path);
    if (!valid(again) || !same(project, again) || sorvane::project_text(project_path, again) != saved)
        std::abort();
    return 0;
}
