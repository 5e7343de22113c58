#pragma once

#include <filesystem>
#include <span>

namespace sorvane {

// Writes `bytes` to path: first to a fresh temporary file in the same folder
// (so that the rename stays within one file system), flushed to disk, then
// renamed over path. A failure never leaves a half-written file and never
// harms an existing one; the temporary file is removed. Safe to call from
// several threads at once, also for files in the same folder. Throws
// sorvane::Error describing the failure (no folder, no write access, disk
// full).
void write_file_atomically(const std::filesystem::path& path, std::span<const unsigned char> bytes);

}  // namespace sorvane
