#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace sorvane {

// SHA-256 (FIPS 180-4), fed in pieces. An assignment names its recording by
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
    void compress(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t length_bytes_ = 0;
};

[[nodiscard]] std::string sha256_hex(std::span<const unsigned char> bytes);

// True for a text of exactly 64 hexadecimal digits (either case).
[[nodiscard]] bool is_sha256_hex(std::string_view text);

}  // namespace sorvane
