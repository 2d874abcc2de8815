#pragma once

#include "tools/editor/EditorSession.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace beatline::tool {

// Where the editor listens unless told otherwise.
inline constexpr int kDefaultEditorPort = 8421;
// Largest frame side the frame endpoint reads; the session caps the pixels further.
inline constexpr int kMaxFrameSide = 4096;

// What a Range header asks of a body of `size` bytes. Whole: no range, or one the server
// may ignore (not bytes, malformed, several ranges); Part: bytes first to last inclusive;
// Unsatisfiable: a range that starts past the end.
struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable } kind = Kind::Whole;
    size_t first = 0;
    size_t last = 0;
};
ByteRange byteRangeOf(std::string_view range, size_t size);

// The editor's HTTP face on 127.0.0.1: the embedded page and the API, every request
// checked for this run's token, a loopback Host and, when it changes something, an Origin
// that is the page's own.
class EditorServer {
  public:
    // Binds 127.0.0.1:`port` (0: a free port). Throws SystemError when it cannot.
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
