#pragma once

#include <nettle/sha2.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvane {

// SHA-256 (FIPS 180-4, computed by Nettle), fed in pieces. An assignment names its recording by
// this hash, and a hand-in names the assignment it was made for by the hash
// of the assignment file: unlike the project file's FNV-1a check, it also
// tells a file deliberately made to look like another.
class Sha256 {
public:
    Sha256();
    void update(std::span<const unsigned char> bytes);
    // The hash as 64 lower-case hexadecimal digits. Ends the use of the object.
    [[nodiscard]] std::string hex_digest();

private:
    sha256_ctx context_;
};

[[nodiscard]] std::string sha256_hex(std::span<const unsigned char> bytes);

// The SHA-256 of a regular file's bytes; nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> file_sha256(const std::filesystem::path& path);

// True for a text of exactly 64 hexadecimal digits (either case).
[[nodiscard]] bool is_sha256_hex(std::string_view text);

}  // namespace sorvane
