#pragma once

#include "production/Demo.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace beatline::tool {

// One fault of a production. Errors break what the player shows or plays; warnings
// point at content that does nothing. Texts are UTF-8.
struct Finding {
    bool error = false;
    std::string kind; // read, compile, reference, media, track, uniform, shadow, inactive, text
    std::string object;
    std::string message;
};

// Everything `check` reports about the production that `read` gives (it may throw
// ContentError, which becomes a read finding). Programs are compiled on the GL context
// current on this thread when `compile` is true; otherwise one warning says why not
// (`noCompileReason`). The mixer is used as it is when open, else opened on SDL's dummy
// driver for the call.
std::vector<Finding> findingsOf(const std::function<std::unique_ptr<Demo>()>& read, bool compile,
                                const std::string& noCompileReason);

} // namespace beatline::tool
