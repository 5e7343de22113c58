#pragma once

#include <filesystem>
#include <functional>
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

// Takes the bytes of a file piece by piece, in order.
using ByteSink = std::function<void(std::span<const unsigned char>)>;

// The same for a file made in pieces: `produce` hands them to the sink it
// is given, so that a large file never has to be in memory whole. When
// `produce` throws, the temporary file is removed and the exception goes on;
// path is untouched.
void write_file_atomically(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& produce);

}  // namespace sorvane
