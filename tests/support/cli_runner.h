#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace sorvane::testing {

// What a run of sorvane-cli left behind.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Quotes text for /bin/sh, so that paths and coefficient texts pass unchanged.
inline std::string quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace sorvane::testing
