/*
 * Wraps Nettle's SHA-256 so that bytes can be fed in pieces and read out as hexadecimal text, with
 * helpers that hash a span or a file and test whether a text has the form of such a hash.
 */
#include "assignment/sha256.h"

#include "base/error.h"
#include "base/regular_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace sorvane {

Sha256::Sha256() { sha256_init(&context_); }

void Sha256::update(std::span<const unsigned char> bytes)
{
    sha256_update(&context_, bytes.size(), bytes.data());
}

std::string Sha256::hex_digest()
{
    unsigned char digest[SHA256_DIGEST_SIZE];
    sha256_digest(&context_, sizeof digest, digest);
    std::string out;
    for (const unsigned char byte : digest) {
        // Two digits and the terminating zero. The padding in the format keeps the length at 64: a
        // byte of 10 gives "0a", not "a".
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(byte));
        out += digits;
    }
    return out;
}

std::string sha256_hex(std::span<const unsigned char> bytes)
{
    Sha256 hash;
    hash.update(bytes);
    return hash.hex_digest();
}

std::optional<std::string> file_sha256(const std::filesystem::path& path)
{
    try {
        RegularFile file(path);
        if (!file.is_open())
            return std::nullopt;
        Sha256 hash;
        std::vector<char> chunk(static_cast<std::size_t>(std::min<std::uintmax_t>(file.size_bytes() + 1, 1 << 20)));
        // Only an empty read ends the loop, so an empty file yields the hash of no bytes and not
        // nullopt.
        for (std::size_t got = file.read(chunk); got > 0; got = file.read(chunk))
            hash.update(std::span(reinterpret_cast<const unsigned char*>(chunk.data()), got));
        return hash.hex_digest();
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool is_sha256_hex(std::string_view text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

}  // namespace sorvane
