/*
 * Turns failed outcomes into StepFailure and reads options and leftover arguments back from a
 * parsed command.
 */
#include "cli/command_line.h"

namespace sorvane::cli {

void require(std::string_view prefix, const Outcome& outcome)
{
    if (!outcome.ok())
        throw StepFailure{std::string(prefix) + outcome.message};
}

std::optional<std::string> last_value(const CLI::App& command, const std::string& name)
{
    const CLI::Option* option = command.get_option(name);
    if (option->count() == 0 || option->results().empty())
        return std::nullopt;
    return option->results().back();
}

void reject_unknown_options(const CLI::App& command)
{
    for (const std::string& extra : command.remaining()) {
        // A lone "-" passes as an ordinary argument, while "-x" or "--foo" is refused.
        if (extra.size() > 1 && extra.starts_with('-'))
            throw UsageError{"unknown option '" + extra + "'"};
    }
}

}  // namespace sorvane::cli
