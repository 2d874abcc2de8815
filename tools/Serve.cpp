/*
 * Implements the serve command, which serves one folder over HTTP on the loopback address until
 * the process is stopped. It checks the folder, picks the port, maps two file types and binds. It
 * then warns if the web page is missing, prints the address and blocks in listen_after_bind.
 */
#include "tools/Arguments.h"
#include "tools/Commands.h"
#include "tools/PackWeb.h"

#include "content/ContentError.h"
#include "content/SystemError.h"

#include <httplib.h>

#include <cstdio>
#include <filesystem>

namespace beatline::tool {

namespace {

constexpr int kDefaultServePort = 8080;

} // namespace

int serve(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {"--port"}, {});
    if (parsed.positional.size() != 1) throw UsageError{"serve needs one DIR"};
    const std::filesystem::path folder = parsed.positional[0];
    if (!std::filesystem::is_directory(folder))
        throw ContentError(folder.string() + " is not a folder; serve takes what pack --web wrote");
    const int port = parsePort(parsed, kDefaultServePort);

    httplib::Server server;
    // Browsers compile a module as it streams only when it is served as one.
    server.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    server.set_file_extension_and_mimetype_mapping("beatline", "application/octet-stream");
    if (!server.set_mount_point("/", folder.string())) throw ContentError("Cannot serve " + folder.string());
    // Port 0 asks for any free port, and bind_to_any_port returns the one it chose, or a negative
    // number on failure. An explicit port keeps its number, or becomes -1 when binding fails, so
    // bound is the port the message prints.
    int bound = port;
    if (port == 0)
        bound = server.bind_to_any_port("127.0.0.1");
    else if (!server.bind_to_port("127.0.0.1", port))
        bound = -1;
    if (bound < 0)
        throw SystemError("bind", "Cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)");
    if (!std::filesystem::is_regular_file(folder / kWebPage))
        std::fprintf(stderr, "%s has no %s; is it what pack --web wrote?\n", folder.string().c_str(),
                     kWebPage);
    std::printf("Serving %s at http://127.0.0.1:%d/ (Ctrl-C stops)\n", folder.string().c_str(), bound);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}

} // namespace beatline::tool
