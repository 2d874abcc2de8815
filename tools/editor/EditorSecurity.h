#pragma once

#include <string>
#include <string_view>

namespace beatline::tool {

// The editor's door checks. A browser on the same machine can reach a loopback port from
// any page it shows, so every request must carry this run's token, and its Host must name
// the loopback address or localhost with our port (a rebound DNS name does not).

// 256 random bits from the kernel, as 64 lowercase hex digits. Throws SystemError when
// the kernel gives none.
std::string makeToken();

// True for "127.0.0.1:PORT" and "localhost:PORT" (any letter case in "localhost").
bool hostAllowed(std::string_view host, int port);

// True for a request without an Origin, or one whose Origin is the page's own
// ("http://" and `host`, the request's Host, which hostAllowed checked): a page on another
// site may not change anything even with a stolen token.
bool originAllowed(std::string_view origin, std::string_view host);

// The token in "Bearer TOKEN" (the scheme in any letter case), or empty.
std::string bearerToken(std::string_view authorization);

// Compares in time that depends on the lengths only.
bool tokensEqual(std::string_view given, std::string_view expected);

} // namespace beatline::tool
