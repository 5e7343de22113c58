#include "cli/command_line.h"

namespace sorvane::cli {

void require(std::string_view prefix, const Outcome& outcome)
{
    if (!outcome.ok())
        throw StepFailure{std::string(prefix) + outcome.message};
}

}  // namespace sorvane::cli
