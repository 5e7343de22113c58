/*
 * Registers the subcommand that stores an access code, refuses arguments to it, and runs it. The
 * code comes from standard input, is checked for its form and only then stored.
 */
#include "cli/access_code_command.h"

#include "access/access_code.h"
#include "cli/command_line.h"

#include <iostream>
#include <iterator>
#include <string>

namespace sorvane::cli {

const std::string_view set_access_code_usage =
    "Usage: sorvane-cli set-access-code\n"
    "\n"
    "Reads a six-digit access code from standard input (one line) and stores\n"
    "its salted hash in the user's settings file, where the analysis tab and\n"
    "--report check it. An instructor may instead ship the same setting in a\n"
    "system-wide file, /etc/xdg/Sorvane/Sorvane.conf.\n";

CLI::App* add_set_access_code_command(CLI::App& app)
{
    CLI::App* command = app.add_subcommand("set-access-code");
    command->set_help_flag("-h,--help");
    // Extra arguments are collected rather than refused by the parser, so that
    // check_set_access_code_options can answer with its own message.
    command->allow_extras();
    return command;
}

void check_set_access_code_options(const CLI::App& command)
{
    if (!command.remaining().empty())
        throw UsageError{"set-access-code takes no arguments; it reads the code from standard input"};
}

void run_set_access_code()
{
    // Reads to the end of the input, not just one line, so a second line stays in the text and is
    // judged as part of the code.
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // The line ending, and only that, is not part of the code.
    if (text.ends_with("\r\n"))
        text.resize(text.size() - 2);
    else if (text.ends_with("\n"))
        text.resize(text.size() - 1);
    const QString code = QString::fromStdString(text);
    if (!is_valid_access_code(code))
        throw UsageError{"the access code must be exactly six digits (0-9) on standard input, "
                         "for example: echo 123456 | sorvane-cli set-access-code"};
    // Only storing runs as a step; a malformed code was already refused above as a usage error.
    run_step("Could not set the access code: ", [&] { store_access_code(code); });
}

}  // namespace sorvane::cli
