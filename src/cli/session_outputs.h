#pragma once

#include "dsp/spectrum.h"
#include "session/session.h"

#include <filesystem>
#include <optional>
#include <string>

// The files a command writes from a Session after a filter application:
// the filtered WAV, the four figures and the analysis report. apply and
// run share them, so a project run gives the same bytes as the apply that
// made it.

namespace sorvane::cli {

// What to write; an absent entry is not written.
struct SessionOutputs {
    std::optional<std::filesystem::path> wav;     // 16-bit mono WAV of filtered_audio
    std::optional<std::filesystem::path> plots;   // folder of the four PNG figures
    std::optional<std::string> report;            // a path, or "-" for standard output
};

// The report needs the configured access code: `given` (--access-code), or
// else the environment variable SORVANE_ACCESS_CODE. Checked before
// anything is read or written; throws StepFailure naming what is missing.
void check_report_access(const std::optional<std::string>& given);

// Writes the outputs of the session's present state, in the order WAV,
// figures, report. The session holds a recording, current_filter and
// filtered_audio; it is used up, so that the figures' spectra can be
// computed in the memory of its signals. `spectra` may have been prepared
// for the signal length. Throws StepFailure with the step's prefix ("Could
// not save audio: ..."). Writing the WAV file is told on `progress`.
void write_session_outputs(Session&& session, const SessionOutputs& outputs, SpectrumCalculator& spectra,
                           Progress* progress = nullptr);

}  // namespace sorvane::cli
