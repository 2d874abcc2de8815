#pragma once

#include <stdexcept>
#include <string>

namespace beatline {

// The one error type for bad content: a damaged package, malformed compressed text,
// invalid Base64, a missing side file, bad JSON. The player turns it into a fatal
// error report; the tool prints it and exits non-zero.
class ContentError : public std::runtime_error {
  public:
    explicit ContentError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace beatline
