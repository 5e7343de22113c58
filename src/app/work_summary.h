#pragma once

#include "session/session.h"

#include <QString>

#include <cstddef>
#include <filesystem>
#include <optional>

namespace sorvane {

// What a piece of the student's work holds, in a few words for a question
// about it: "the recording take1.wav, noise, H(s) = [1] / [1, 1], 2 kept
// designs" ("no recording" before one is loaded).
[[nodiscard]] QString work_summary(const std::filesystem::path& recording_path, bool noise,
                                   const std::optional<FilterDesign>& applied, std::size_t kept_designs);

}  // namespace sorvane
