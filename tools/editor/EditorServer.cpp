#include "tools/editor/EditorServer.h"

#include "production/ProjectFormat.h"
#include "tools/editor/EditorSecurity.h"
#include "tools/editor/EditorWebFiles.h"
#include "tools/editor/ProjectEdits.h"

#include "content/SystemError.h"

#include <httplib.h>

namespace beatline::tool {

namespace {

// The size of the thread pool that every request runs on.
constexpr size_t kServerWorkers = 24;

// set_content also sets Content-Type, so answer.contentType overrides any header of that name.
void send(httplib::Response& response, const Answer& answer) {
    response.status = answer.status;
    for (const auto& [name, value] : answer.headers)
        response.set_header(name, value);
    response.set_content(answer.body, answer.contentType.c_str());
}

void sendFailure(httplib::Response& response, const Failure& failure) {
    send(response, errorAnswer(failure));
}

// Every answer: never cached (it holds the project), never sniffed into another type, never
// framed by another page, and the token in the page's address never leaves in a Referer.
void setCommonHeaders(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Frame-Options", "DENY");
    response.set_header("Content-Security-Policy", "default-src 'none'; frame-ancestors 'none'");
}

// The page runs only its own files and the inline start-up script that carries this
// answer's nonce; it fetches only from this server (frames and music as blob: addresses).
std::string pagePolicy(const std::string& nonce) {
    return "default-src 'none'; script-src 'self' 'nonce-" + nonce +
           "'; style-src 'self'; img-src 'self' blob: data:; media-src 'self' blob:; connect-src 'self'; "
           "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

// Every <script> of the page gets the nonce.
std::string withNonce(std::string_view page, const std::string& nonce) {
    // Each "<script" gains an attribute: "<script src=a.js>" becomes "<script nonce=\"N\"
    // src=a.js>".
    std::string out;
    const std::string_view tag = "<script";
    size_t at = 0;
    while (true) {
        const size_t found = page.find(tag, at);
        if (found == std::string_view::npos) break;
        // Copies everything up to and including the tag before the attribute is added.
        out.append(page.substr(at, found + tag.size() - at));
        out += " nonce=\"" + nonce + "\"";
        at = found + tag.size();
    }
    out.append(page.substr(at));
    return out;
}

// Routes are regular expressions; a file's path is matched as it is spelt.
std::string literalPattern(std::string_view path) {
    std::string pattern;
    for (const char c : path) {
        // For example, "/app.js" becomes "/app\\.js", so the dot matches only a dot.
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

bool changesState(const std::string& method) {
    // Only these three methods skip the Origin check. Any other method, including unknown ones,
    // counts as changing state.
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

std::optional<size_t> decimalSize(std::string_view text) {
    // At most 18 digits keeps the value below 10^18, so the accumulation cannot wrap a 64-bit
    // size_t.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos || text.size() > 18)
        return {};
    size_t value = 0;
    for (const char c : text)
        value = value * 10 + size_t(c - '0');
    return value;
}

} // namespace

// For a 1000-byte file: "bytes=-100" gives 900–999, "bytes=500-" gives 500–999, "bytes=0-5000"
// gives 0–999, and "bytes=1000-" is unsatisfiable. Malformed or multi-range headers get a default
// ByteRange.
ByteRange byteRangeOf(std::string_view range, size_t size) {
    const std::string_view unit = "bytes=";
    if (range.empty() || !range.starts_with(unit) || range.find(',') != std::string_view::npos) return {};
    const std::string_view spec = range.substr(unit.size());
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return {};
    const std::string_view from = spec.substr(0, dash);
    const std::string_view to = spec.substr(dash + 1);
    if (from.empty()) { // the last N bytes
        const auto count = decimalSize(to);
        if (!count) return {};
        if (*count == 0 || size == 0) return {ByteRange::Kind::Unsatisfiable};
        // A suffix longer than the file is clamped: "bytes=-5000" on 1000 bytes gives 0–999.
        return {ByteRange::Kind::Part, size - std::min(*count, size), size - 1};
    }
    const auto first = decimalSize(from);
    // An open end becomes SIZE_MAX and is clamped to the last byte below.
    const auto last = to.empty() ? std::optional<size_t>(SIZE_MAX) : decimalSize(to);
    // A reversed range such as "bytes=5-3" is treated as malformed, not as unsatisfiable.
    if (!first || !last || *last < *first) return {};
    if (*first >= size) return {ByteRange::Kind::Unsatisfiable};
    return {ByteRange::Kind::Part, *first, std::min(*last, size - 1)};
}

EditorServer::EditorServer(EditorSession& session, int port, std::string token)
    : session_(session), server_(std::make_unique<httplib::Server>()), token_(std::move(token)) {
    // Bodies over the project cap are refused by the library with 413, which the error handler
    // reworks.
    server_->set_payload_max_length(kMaxProjectBody);
    // Frames wait for the stage thread; enough workers stay free for every other request.
    server_->new_task_queue = [] { return new httplib::ThreadPool(kServerWorkers); };
    route();
    // Port 0 lets the system choose a free port, and the chosen one is what address() then prints.
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ < 0) throw SystemError("bind", "Cannot listen on 127.0.0.1");
    } else {
        if (!server_->bind_to_port("127.0.0.1", port))
            throw SystemError("bind", "Cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)");
        port_ = port;
    }
}

EditorServer::~EditorServer() = default;

std::string EditorServer::address() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + token_;
}

void EditorServer::serve() {
    // Blocks this thread until stop() is called from another thread or listening fails.
    server_->listen_after_bind();
}

void EditorServer::stop() {
    server_->stop();
}

void EditorServer::route() {
    httplib::Server& server = *server_;
    // Returning Handled ends the request with the failure already written. Unhandled lets routing
    // go on.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        setCommonHeaders(response);
        // A page on another site reaches this port through a name it controls; the Host
        // header still carries that name.
        const std::string host = request.get_header_value("Host");
        if (!hostAllowed(host, port_)) {
            sendFailure(response, {ErrorKind::Forbidden,
                                   "this editor answers only to 127.0.0.1:" + std::to_string(port_) +
                                       " and localhost:" + std::to_string(port_)});
            return httplib::Server::HandlerResponse::Handled;
        }
        // A token query parameter takes precedence: when one is present, the Authorization header
        // is not looked at.
        const std::string given = request.has_param("token")
                                      ? request.get_param_value("token")
                                      : bearerToken(request.get_header_value("Authorization"));
        if (!tokensEqual(given, token_)) {
            sendFailure(response, {ErrorKind::Forbidden,
                                   "missing or wrong token: open the address the editor printed"});
            return httplib::Server::HandlerResponse::Handled;
        }
        if (changesState(request.method) && !originAllowed(request.get_header_value("Origin"), host)) {
            sendFailure(response,
                        {ErrorKind::Forbidden, "a page of another site may not change this project (Origin " +
                                                   request.get_header_value("Origin") + ")"});
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            // An exception not derived from std::exception keeps this generic text.
            std::string what = "internal error";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            sendFailure(response, {ErrorKind::Internal, what});
        });
    // What the library refuses before any handler runs gets the same kind of answer.
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
        // A route that already wrote a failure body, such as no_music with 404, keeps its own
        // answer.
        if (!response.body.empty()) return;
        if (response.status == 413)
            return sendFailure(response,
                               {ErrorKind::TooLarge, "the body is too large: at most " +
                                                         std::to_string(kMaxProjectBody >> 20) +
                                                         " MiB as application/json (form-encoded bodies "
                                                         "at most 8 KiB)"});
        if (response.status == 404)
            return sendFailure(response, {ErrorKind::NotFound, "nothing at " + request.path});
        if (response.status == 416)
            return sendFailure(
                response, {ErrorKind::RangeNotSatisfiable, "the Range header is not one range of bytes"});
        // The status is saved because send sets the kind's status (400 or 500). Restoring it
        // keeps, for example, a 405 as 405 with kind bad_request.
        const int status = response.status;
        send(response, errorAnswer({status < 500 ? ErrorKind::BadRequest : ErrorKind::Internal,
                                    "the request was refused (HTTP " + std::to_string(status) + ")"}));
        response.status = status;
    });

    // The page: only what was compiled in, each file at its own path.
    for (const WebFile* file = editorWebFiles(); file->path; ++file) {
        const bool page = std::string_view(file->path) == "/index.html";
        const auto handler = [file, page](const httplib::Request&, httplib::Response& response) {
            const std::string_view bytes(reinterpret_cast<const char*>(file->bytes), file->size);
            if (!page) return response.set_content(bytes.data(), bytes.size(), file->contentType);
            // The first 32 hex digits of a fresh token, so each page answer carries its own
            // 128-bit nonce.
            const std::string nonce = makeToken().substr(0, 32);
            // httplib keeps headers in a multimap and set_header adds to it, so without the erase
            // both policies would be sent.
            response.headers.erase("Content-Security-Policy"); // the common one allows no script
            response.set_header("Content-Security-Policy", pagePolicy(nonce));
            response.set_content(withNonce(bytes, nonce), file->contentType);
        };
        server.Get(literalPattern(file->path), handler);
        // "/" serves the same handler as "/index.html".
        if (page) server.Get("/", handler);
    }

    EditorSession& session = session_;
    server.Get("/api/project",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.project()); });
    server.Put("/api/project", [&session](const httplib::Request& request, httplib::Response& r) {
        std::optional<std::string> ifMatch;
        // A missing If-Match stays nullopt, unlike an empty value, so the session can tell "not
        // sent" from "sent empty".
        if (request.has_header("If-Match")) ifMatch = request.get_header_value("If-Match");
        send(r, session.putProject(request.body, ifMatch));
    });
    server.Get("/api/check", [&session](const httplib::Request& request, httplib::Response& r) {
        std::optional<std::string> version;
        if (request.has_param("etag")) version = request.get_param_value("etag");
        send(r, session.check(version));
    });
    server.Get("/api/schema", [](const httplib::Request&, httplib::Response& r) {
        send(r, {200, projectSchema().dump(), "application/schema+json"});
    });
    server.Get("/api/status",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.status()); });
    server.Post("/api/reload",
                [&session](const httplib::Request&, httplib::Response& r) { send(r, session.reload()); });
    server.Get("/api/analysis",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.analysis()); });
    server.Get("/api/music", [&session](const httplib::Request& request, httplib::Response& r) {
        // The ranges are answered here; the library's own would answer 200 to one.
        const_cast<httplib::Request&>(request).ranges.clear();
        std::optional<Failure> failure;
        // When the session has no music to give, it fills failure, which is then sent as is.
        const std::optional<MusicFile> music = session.music(failure);
        if (!music) return sendFailure(r, *failure);
        const std::string& bytes = *music->bytes;
        r.set_header("Accept-Ranges", "bytes");
        const ByteRange range = byteRangeOf(request.get_header_value("Range"), bytes.size());
        if (range.kind == ByteRange::Kind::Unsatisfiable) {
            r.set_header("Content-Range", "bytes */" + std::to_string(bytes.size()));
            return sendFailure(r, {ErrorKind::RangeNotSatisfiable,
                                   "the music has " + std::to_string(bytes.size()) + " bytes; " +
                                       request.get_header_value("Range") + " is outside them"});
        }
        if (range.kind == ByteRange::Kind::Whole) {
            r.status = 200;
            return r.set_content(bytes, music->contentType.c_str());
        }
        r.status = 206;
        // A range of 900–999 on a 1000-byte file sends "bytes 900-999/1000" and 100 bytes.
        r.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                          std::to_string(range.last) + "/" + std::to_string(bytes.size()));
        r.set_content(bytes.data() + range.first, range.last - range.first + 1, music->contentType.c_str());
    });
    server.Get("/api/transport",
               [&session](const httplib::Request&, httplib::Response& r) { send(r, session.transport()); });
    server.Put("/api/transport", [&session](const httplib::Request& request, httplib::Response& r) {
        send(r, session.putTransport(request.body));
    });
    server.Post("/api/window",
                [&session](const httplib::Request&, httplib::Response& r) { send(r, session.openWindow()); });
    server.Get("/api/frame", [&session](const httplib::Request& request, httplib::Response& r) {
        const auto beat = decimalNumber(request.get_param_value("beat"));
        const auto width = decimalWhole(request.get_param_value("width"));
        const auto height = decimalWhole(request.get_param_value("height"));
        if (!beat) return sendFailure(r, {ErrorKind::BadRequest, "beat= needs a decimal number"});
        // Bounds are checked here, before the session draws anything: width=0 or a side over
        // kMaxFrameSide is refused with 400.
        if (!width || !height || *width < 1 || *height < 1 || *width > kMaxFrameSide ||
            *height > kMaxFrameSide)
            return sendFailure(r, {ErrorKind::BadRequest, "width= and height= need whole numbers from 1 to " +
                                                              std::to_string(kMaxFrameSide)});
        send(r, session.frame(*beat, *width, *height));
    });
}

} // namespace beatline::tool
