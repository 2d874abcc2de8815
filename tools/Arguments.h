#pragma once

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

} // namespace beatline::tool
