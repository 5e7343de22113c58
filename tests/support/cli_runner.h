#pragma once

#include "media/wav_writer.h"

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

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

// Runs the command-line tool `cli` with `args`, each passed unchanged, its
// standard input read from `stdin_text`, its output and errors captured in
// files in `folder`. The `env` words (NAME=value, -u NAME) go to env(1)
// before the tool.
inline CliRun run_cli(const std::string& cli, const std::filesystem::path& folder,
                      const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                      const std::string& stdin_text = {})
{
    const std::filesystem::path in = folder / "stdin.txt";
    const std::filesystem::path out = folder / "stdout.txt";
    const std::filesystem::path err = folder / "stderr.txt";
    std::ofstream(in, std::ios::binary) << stdin_text;
    std::string command = "env";
    for (const auto& word : env)
        command += " " + quoted(word);
    command += " " + quoted(cli);
    for (const auto& arg : args)
        command += " " + quoted(arg);
    command += " <" + quoted(in.string()) + " >" + quoted(out.string()) + " 2>" + quoted(err.string());
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_text(out), read_text(err)};
}

// The input recording of the command-line tests: a 300 Hz tone of `count`
// samples at 8000 Hz, as a 16-bit WAV file.
inline void write_tone_wav(const std::filesystem::path& path, std::size_t count, double amplitude)
{
    std::vector<float> tone(count);
    for (std::size_t n = 0; n < count; ++n)
        tone[n] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * 300 * static_cast<double>(n) / 8000));
    sorvane::write_wav16(path, 8000, tone);
}

}  // namespace sorvane::testing
