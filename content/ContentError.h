#pragma once

#include <stdexcept>
#include <string>

namespace beatline {

// Bad input, named with what and where: a damaged package, malformed compressed text,
// invalid Base64, a missing side file, bad JSON, a path given that holds no production or
// that the tool must not overwrite. The player turns it into a fatal error report; the
// tool prints it and exits with status 1. A failure of the machine itself is a
// SystemError (content/SystemError.h), wrong command-line use a UsageError.
class ContentError : public std::runtime_error {
  public:
    explicit ContentError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace beatline
