/*
 * Implements the schema command: it refuses any positional argument and logs the project schema,
 * indented by two spaces, at Info level under the tool tag.
 */
#include "tools/Arguments.h"
#include "tools/Commands.h"

#include "content/Json.h"
#include "content/Log.h"

namespace beatline::tool {

int schema(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {}, {});
    if (!parsed.positional.empty())
        throw UsageError{"schema takes no arguments, not \"" + parsed.positional[0] + "\""};
    logLine(LogLevel::Info, "tool", projectSchema().dump(2));
    return 0;
}

} // namespace beatline::tool
