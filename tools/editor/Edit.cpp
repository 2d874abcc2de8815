#include "tools/Arguments.h"
#include "tools/Commands.h"
#include "tools/editor/EditorSecurity.h"
#include "tools/editor/EditorServer.h"
#include "tools/editor/EditorSession.h"

#include "content/Log.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace beatline::tool {

int edit(const std::vector<std::string>& args) {
    const Arguments parsed = parseArguments(args, {"--port"}, {"--no-window"});
    if (parsed.positional.size() != 1) throw UsageError{"edit needs one PROJECT_DIR"};
    const int port = parsePort(parsed, kDefaultEditorPort);

    // Ctrl-C and SIGTERM end the server from a thread of their own, so every other thread
    // (the server's workers, the stage) starts with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    EditorSession session({parsed.positional[0], !parsed.flag("--no-window")});
    EditorServer server(session, port, makeToken());
    std::printf("Editor: %s\n", server.address().c_str());
    std::fflush(stdout);

    std::thread waiter([&] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    });
    server.serve();
    // serve() also returns when listening fails; the waiter then needs its signal.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    logLine(LogLevel::Info, "tool", "Editor closed");
    return 0;
}

} // namespace beatline::tool
