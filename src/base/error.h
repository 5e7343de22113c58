#pragma once

#include <stdexcept>
#include <string>

namespace sorvane {

// An expected failure whose message is written for the user: the GUI shows
// it in its error dialog after the action's own prefix, the CLI prints it.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sorvane
