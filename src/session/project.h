#pragma once

#include "base/progress.h"
#include "media/noise.h"
#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sorvane {

// The version written into every project file. A file of a higher version
// is refused; a file of this or a lower version is read. Raise it only when
// an older reader would misread a new file: an added field that older
// readers may ignore needs no new version.
//  1: the applied texts (or a preset's texts), the noise, the kept designs
//     and the playback duration.
//  2: also the texts typed beside the applied ones, the noise group's
//     inputs, the kept designs' colours and every playback choice (start,
//     duration as typed, loop, match loudness). A version 1 file reads as
//     texts typed = texts applied, the noise inputs of its noise (or the
//     defaults) and a playback from 0 s.
inline constexpr int project_format_version = 2;

// Project files are small; anything larger is refused before it is parsed.
inline constexpr std::size_t max_project_file_bytes = 1024 * 1024;

// Noise added to the recording: the settings, and the seed that repeats the
// draw (absent: a fresh draw at every opening).
struct ProjectNoise {
    NoiseSettings settings;
    std::optional<std::uint64_t> seed;
    friend bool operator==(const ProjectNoise&, const ProjectNoise&) = default;
};

// A kept design: its name as shown in the legend, its texts and its colour
// (absent in version 1: the colours are then given in order).
struct ProjectKeptDesign {
    std::string name;
    FilterDesign design;
    std::optional<std::size_t> colour = {};
    friend bool operator==(const ProjectKeptDesign&, const ProjectKeptDesign&) = default;
};

// Everything a project file holds. Plain data: read_project fills it,
// write_project writes it, Session::to_project and Session::open_project
// convert it to and from the application state.
struct Project {
    int format_version = project_format_version;

    // Absolute path of the recording (empty: a project without one). The
    // file stores it relative to the project's folder, so that a project
    // moved or copied together with its recording still finds it.
    std::filesystem::path recording_path;
    std::optional<RecordingCheck> recording_check;
    // A recording generated as a test signal instead of loaded: its
    // parameters, from which opening makes it again, sample for sample.
    // recording_path is then empty.
    std::optional<TestSignalRequest> generated_recording;

    // The texts in the coefficient boxes and the design-frequency entry,
    // exactly as typed; the texts H(s) was applied from (absent: no H
    // applied), and whether the working signal as it is now was filtered
    // with them (filtered_audio present: false when noise was added or
    // removed after applying). design_filtered implies applied_design.
    FilterDesign design;
    std::optional<FilterDesign> applied_design;
    bool design_filtered = false;

    std::optional<ProjectNoise> noise;
    NoiseInputs noise_inputs;
    std::vector<ProjectKeptDesign> kept_designs;   // at most max_kept_designs
    PlaybackChoices playback;                       // start_s finite and >= 0
    SpectrogramChoices spectrogram;                 // the defaults when the file has none
    // The spectrum's window; files without one (older ones) open with Hann.
    SpectrumWindow spectrum_window = default_spectrum_window;
    std::optional<HandIn> hand_in;                  // present in a hand-in only

    // Top-level fields this version does not know, as one compact JSON object
    // text ("{}" or empty when there are none): kept so that saving the
    // project again does not lose what a newer version wrote, and otherwise
    // ignored.
    std::string unknown_fields;

    // Notes from reading the file, never written: "the recording ... has
    // changed since the project was saved". Reading succeeded; the window
    // shows them after opening, the command line prints them on stderr.
    std::vector<std::string> warnings;
};

// Size and FNV-1a hash of a file's bytes. Throws sorvane::Error when the file
// cannot be read, and Cancelled once `progress` (null for none) is cancelled,
// looked at once per MiB.
[[nodiscard]] RecordingCheck check_recording(const std::filesystem::path& path, const Progress* progress = nullptr);

// 64-bit FNV-1a of `bytes`, continuing from `hash` (start from the offset basis).
inline constexpr std::uint64_t fnv1a_64_basis = 0xcbf29ce484222325ULL;
[[nodiscard]] std::uint64_t fnv1a_64(std::span<const unsigned char> bytes,
                                     std::uint64_t hash = fnv1a_64_basis);

// Reads a project file. The recording path comes back resolved against the
// project's folder; when the file records a size and hash and the recording
// exists, they are checked and a difference is reported in `warnings`.
// Fields this version does not know are kept in unknown_fields and ignored.
// Throws sorvane::Error with a message that starts with the file's name and
// says what is wrong: a file that cannot be read or is larger than
// max_project_file_bytes, JSON that is not valid (with its line and column;
// a truncated file says that it ends too early), nesting deeper than any
// project needs, a newer format version ("made by a newer Sorvane (format 3;
// this one reads up to 1)"), a missing field or one of the wrong type or
// range ("field 'noise.level_db' must be a number"). A version 1 file's
// playback_duration_s becomes the duration text (shortest_repr).
[[nodiscard]] Project read_project(const std::filesystem::path& path);

// What read_project does with the text of the file, once read: parses and
// checks it, with the same messages, and resolves the recording path against
// path's folder. Opens no file (path only names the project), so it neither
// checks the recording nor gives warnings; the size limit is read_project's.
[[nodiscard]] Project parse_project(const std::string& text, const std::filesystem::path& path);

// The text of a project file saved at project_path: UTF-8 JSON, indented, with
// the recording path made relative to project_path's folder when both lie
// under a common root. Throws sorvane::Error for a project that could not be
// read back (more than max_kept_designs designs, a playback start that is not
// a number >= 0, a level that is not finite, a path or a text that is not
// UTF-8).
[[nodiscard]] std::string project_text(const std::filesystem::path& project_path, const Project& project);

// Writes project_text(path, project) to path atomically (temporary file in
// the same folder, then renamed over path). Throws sorvane::Error, and
// leaves any existing file untouched, on failure.
void write_project(const std::filesystem::path& path, const Project& project);

}  // namespace sorvane
