#include "tools/EditorServer.h"

#include "production/ProjectFormat.h"
#include "tools/EditorSecurity.h"
#include "tools/EditorWebFiles.h"
#include "tools/ProjectEdits.h"

#include "content/ContentError.h"
#include "content/Log.h"

#include <httplib.h>

#include <cmath>
#include <cstdlib>

namespace beatline::tool {

namespace {

// Status, body and content type come from the Answer. The headers already set by setCommonHeaders
// are kept.
void send(httplib::Response& response, const Answer& answer) {
    response.status = answer.status;
    response.set_content(answer.body, answer.contentType.c_str());
}

// Every answer: never cached (it holds the project), never sniffed into another type, and
// the token in the page's address never leaves in a Referer.
void setCommonHeaders(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
}

// Routes are regular expressions; a file's path is matched as it is spelt.
std::string literalPattern(std::string_view path) {
    std::string pattern;
    for (const char c : path) {
        // For example, /app.js becomes /app\.js, so the dot matches only a dot.
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

// Accepts only a whole decimal number that fits in 32 bits: '12' gives 12, while '', '12px' and
// '99999999999' give none. errno is cleared first because strtol sets it only on overflow.
std::optional<int> wholeNumber(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return {};
    return int(value);
}

std::optional<double> number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // 'inf', 'nan' and '1e999' (which overflows to infinity) are refused along with empty text and
    // trailing characters.
    if (text.empty() || *end != '\0' || !std::isfinite(value)) return {};
    return value;
}

} // namespace

EditorServer::EditorServer(EditorSession& session, int port, std::string token)
    : session_(session), server_(std::make_unique<httplib::Server>()), token_(std::move(token)) {
    // Larger bodies are refused by the library before any handler runs; the error handler below
    // words that 413.
    server_->set_payload_max_length(kMaxProjectBody);
    // The gate installed here reads port_ on each request; port_ is set below, before serve() can
    // take any.
    route();
    // With port 0 the library picks a free port and returns a negative number if it cannot.
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ < 0) throw ContentError("Cannot listen on 127.0.0.1");
    } else {
        if (!server_->bind_to_port("127.0.0.1", port))
            throw ContentError("Cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)");
        port_ = port;
    }
}

EditorServer::~EditorServer() = default;

std::string EditorServer::address() const {
    // The printed address carries the token as token=, which the gate accepts in place of a Bearer
    // header.
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void EditorServer::serve() {
    server_->listen_after_bind();
}

void EditorServer::stop() {
    server_->stop();
}

void EditorServer::route() {
    httplib::Server& server = *server_;
    // Returning Handled sends the 403 and skips routing; Unhandled lets the request reach its
    // route.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        setCommonHeaders(response);
        // A page on another site reaches this port through a name it controls; the Host
        // header still carries that name.
        if (!hostAllowed(request.get_header_value("Host"), port_)) {
            send(response, errorAnswer(403, "this editor answers only to 127.0.0.1:" + std::to_string(port_) +
                                                " and localhost:" + std::to_string(port_)));
            return httplib::Server::HandlerResponse::Handled;
        }
        // A token= parameter wins over the Authorization header when both are given. When neither
        // is given, the token is empty.
        const std::string given = request.has_param("token")
                                      ? request.get_param_value("token")
                                      : bearerToken(request.get_header_value("Authorization"));
        if (!tokensEqual(given, token_)) {
            send(response, errorAnswer(403, "missing or wrong token: open the address the editor printed"));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            // A handler's standard exception becomes a 500 with its what() as the message;
            // anything else keeps 'internal error'.
            std::string what = "internal error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            send(response, errorAnswer(500, what));
        });
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        // A body already set, such as an error Answer sent by a handler, is kept. Only the
        // library's own empty error answers are worded here.
        if (!response.body.empty()) return;
        if (response.status == 413)
            send(response,
                 errorAnswer(413, "the body is too large: at most " + std::to_string(kMaxProjectBody >> 20) +
                                      " MiB as application/json (form-encoded bodies at most 8 KiB)"));
        else if (response.status == 404)
            send(response, errorAnswer(404, "nothing at " + request.path));
    });

    // The page: only what was compiled in, each file at its own path.
    for (const WebFile* file = editorWebFiles(); file->path; ++file) {
        // The bytes are served from the compiled-in table with the file's own content type. The
        // table ends at an entry whose path is null.
        const auto handler = [file](const httplib::Request&, httplib::Response& response) {
            response.set_content(reinterpret_cast<const char*>(file->bytes), file->size, file->contentType);
        };
        server.Get(literalPattern(file->path), handler);
        // /index.html is also served at /, the path the printed address opens.
        if (std::string_view(file->path) == "/index.html") server.Get("/", handler);
    }

    // Routes capture the session by reference, so it must outlive the server, as the constructor's
    // reference parameter already demands.
    EditorSession& session = session_;
    server.Get("/api/project",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.project()); });
    server.Put("/api/project", [&session](const httplib::Request& request, httplib::Response& r) {
        send(r, session.putProject(request.body));
    });
    server.Get("/api/check",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.check()); });
    server.Get("/api/schema", [](const httplib::Request&, httplib::Response& r) {
        // The schema is built and dumped anew on each request.
        send(r, {200, projectSchema().dump(), "application/schema+json"});
    });
    server.Get("/api/status",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.status()); });
    server.Post("/api/reload",
                [&session](const httplib::Request&, httplib::Response& r) { send(r, session.reload()); });
    server.Get("/api/analysis",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.analysis()); });
    server.Get("/api/music",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.music()); });
    server.Get("/api/transport",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.transport()); });
    server.Put("/api/transport", [&session](const httplib::Request& request, httplib::Response& r) {
        send(r, session.putTransport(request.body));
    });
    server.Get("/api/frame", [&session](const httplib::Request& request, httplib::Response& r) {
        // A missing parameter reads as empty text, which both parsers refuse, so all three values
        // are required.
        const auto beat = number(request.get_param_value("beat"));
        const auto width = wholeNumber(request.get_param_value("width"));
        const auto height = wholeNumber(request.get_param_value("height"));
        if (!beat) return send(r, errorAnswer(400, "beat= needs a number"));
        // For example, width=0, width=4.5, or a side above kMaxFrameSide gets a 400.
        if (!width || !height || *width < 1 || *height < 1 || *width > kMaxFrameSide ||
            *height > kMaxFrameSide)
            return send(r, errorAnswer(400, "width= and height= need whole numbers from 1 to " +
                                                std::to_string(kMaxFrameSide)));
        send(r, session.frame(*beat, *width, *height));
    });
}

} // namespace beatline::tool
