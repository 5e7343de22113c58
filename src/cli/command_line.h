#pragma once

#include "session/session.h"

#include <CLI/CLI.hpp>

#include <exception>
#include <optional>
#include <string>
#include <string_view>

// What every command of sorvane-cli shares: its two kinds of failure and the
// way a step's failure becomes the message the user reads.
//
// Exit status: 0 on success; 1 when a step fails (StepFailure), its message
// alone on standard error; 2 for a command line that does not fit the usage
// (UsageError), as "sorvane-cli: <message>".

namespace sorvane::cli {

// A command line that does not fit the usage. Thrown while the arguments
// are read, the usage text follows the message.
struct UsageError {
    std::string message;
};

// A failed step: the message as the window's error dialog opens with it
// ("Could not load audio file: ...").
struct StepFailure {
    std::string message;
};

// Runs one step that is not a change of the Session (writing a file, ...);
// any failure becomes a StepFailure whose message is `prefix` and the
// failure's own message. Returns what the step returns.
template <typename Step>
auto run_step(std::string_view prefix, Step&& step)
{
    try {
        return step();
    } catch (const std::exception& e) {
        throw StepFailure{std::string(prefix) + e.what()};
    }
}

// A change of the Session that must succeed: a warning or an error becomes a
// StepFailure with `prefix` and the outcome's message.
void require(std::string_view prefix, const Outcome& outcome);

// The last value given to the option `name` of a parsed command (a later one
// replaces an earlier one, as in the window), or nothing when it is absent.
[[nodiscard]] std::optional<std::string> last_value(const CLI::App& command, const std::string& name);

// Throws UsageError naming the first unknown option among the command's
// leftover arguments (commands collect them with allow_extras).
void reject_unknown_options(const CLI::App& command);

}  // namespace sorvane::cli
