#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace beatline::tool {

// A command's arguments: positionals, "-o VALUE"-style options and bare flags.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> flags;

    std::optional<std::string> option(const std::string& name) const;
    bool flag(const std::string& name) const;
};

// `withValue` lists the options that take a value; anything else starting with "-" is a flag.
// Unknown flags or options throw UsageError.
Arguments parseArguments(const std::vector<std::string>& args, const std::vector<std::string>& withValue,
                         const std::vector<std::string>& knownFlags);

// The value of `--shadow-size`: a power of two from 256 to 16384; 0 when not given (each
// scene's own size). Above the driver's limit it is lowered when the map is made.
int32_t parseShadowSize(const Arguments& parsed);

// The value of `--port`: 0 to 65535 (0: any free port); `otherwise` when not given.
int parsePort(const Arguments& parsed, int otherwise);

} // namespace beatline::tool
