#pragma once

#include "tools/EditorSession.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace beatline::tool {

// Where the editor listens unless told otherwise.
inline constexpr int kDefaultEditorPort = 8421;
// Largest frame side the frame endpoint draws.
inline constexpr int kMaxFrameSide = 4096;

// The editor's HTTP face on 127.0.0.1: the embedded page and the API, every request
// checked for this run's token and a loopback Host first.
class EditorServer {
  public:
    // Binds 127.0.0.1:`port` (0: a free port). Throws ContentError when it cannot.
    EditorServer(EditorSession& session, int port, std::string token);
    ~EditorServer();

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    std::string address() const;

    // Serves until stop() (from any thread).
    void serve();
    void stop();

  private:
    void route();

    EditorSession& session_;
    std::unique_ptr<httplib::Server> server_;
    std::string token_;
    int port_ = 0;
};

} // namespace beatline::tool
