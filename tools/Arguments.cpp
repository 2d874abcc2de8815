/*
 * Turns a command's argument list into positionals, valued options and flags, and reads two
 * numeric options with range checks. parseArguments walks the list once: each known option takes
 * the next argument as its value, each known flag is recorded, and anything else beginning with
 * '-' throws UsageError. parseShadowSize and parsePort then read their options' text with strtol
 * and throw UsageError on trailing characters or out-of-range values.
 */
#include "tools/Arguments.h"

#include "tools/Commands.h"

#include "render/ShadowTarget.h"

#include <algorithm>
#include <cstdlib>

namespace beatline::tool {

std::optional<std::string> Arguments::option(const std::string& name) const {
    // The first occurrence wins: "-o a -o b" yields "a".
    for (const auto& [key, value] : options)
        if (key == name) return value;
    return std::nullopt;
}

bool Arguments::flag(const std::string& name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

Arguments parseArguments(const std::vector<std::string>& args, const std::vector<std::string>& withValue,
                         const std::vector<std::string>& knownFlags) {
    Arguments parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is positional, but "-5" counts as an option and throws unless it is listed.
        if (arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
        } else if (std::find(withValue.begin(), withValue.end(), arg) != withValue.end()) {
            // The next argument is taken even if it starts with '-': "--from -4" gives "-4".
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value", arg);
            parsed.options.emplace_back(arg, args[++i]);
        } else if (std::find(knownFlags.begin(), knownFlags.end(), arg) != knownFlags.end()) {
            parsed.flags.push_back(arg);
        } else {
            throw UsageError("unknown option " + arg, arg);
        }
    }
    return parsed;
}

int32_t parseShadowSize(const Arguments& parsed) {
    const std::optional<std::string> text = parsed.option("--shadow-size");
    // 0 leaves each scene's own size.
    if (!text) return 0;
    char* end = nullptr;
    const long size = std::strtol(text->c_str(), &end, 10);
    // An empty string parses to 0 with end at its terminator, hence the explicit empty check. size
    // & (size-1) clears the lowest set bit: 1024 & 1023 is 0 and passes, 768 & 767 is 512 and
    // fails.
    if (text->empty() || *end != '\0' || size < kMinShadowSize || size > kMaxShadowSize ||
        (size & (size - 1)) != 0)
        throw UsageError("--shadow-size needs a power of two from " + std::to_string(kMinShadowSize) +
                             " to " + std::to_string(kMaxShadowSize) + ", not \"" + *text + "\"",
                         "--shadow-size");
    return int32_t(size);
}

int parsePort(const Arguments& parsed, int otherwise) {
    const std::optional<std::string> text = parsed.option("--port");
    if (!text) return otherwise;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // "80x" stops strtol at 'x', so *end rejects it.
    if (text->empty() || *end != '\0' || value < 0 || value > 65535)
        throw UsageError("--port needs a port number from 0 to 65535 (0: any free port)", "--port");
    return int(value);
}

} // namespace beatline::tool
