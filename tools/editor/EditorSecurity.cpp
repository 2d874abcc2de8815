/*
 * Implements the editor's request checks: a random token, exact Host matching, Origin matching for
 * the page's own address, parsing of a Bearer Authorization header, and token comparison without
 * an early exit.
 */
#include "tools/editor/EditorSecurity.h"

#include "content/SystemError.h"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace beatline::tool {

std::string makeToken() {
    std::array<uint8_t, 32> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom may fill fewer bytes than asked, so the loop continues from where it stopped.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got <= 0) throw SystemError("getrandom", "Cannot get random bytes for the editor's token");
        filled += size_t(got);
    }
    std::string token;
    for (const uint8_t byte : bytes) {
        char hex[3];
        // Two hex digits per byte, so 32 bytes give 64 characters. The third char holds the
        // terminator.
        std::snprintf(hex, sizeof(hex), "%02x", byte);
        token += hex;
    }
    return token;
}

namespace {

std::string lowered(std::string_view text) {
    std::string lower;
    for (const char c : text)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

} // namespace

bool hostAllowed(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    // With port 8080 the suffix is ":8080". ":8080" alone, "localhost:80" and "localhost:18080x"
    // all fail here.
    if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    return name == "127.0.0.1" || lowered(name) == "localhost";
}

bool originAllowed(std::string_view origin, std::string_view host) {
    if (origin.empty()) return true;
    const std::string_view scheme = "http://";
    if (lowered(origin.substr(0, scheme.size())) != scheme) return false;
    return lowered(origin.substr(scheme.size())) == lowered(host);
}

std::string bearerToken(std::string_view authorization) {
    // The scheme's name is case-insensitive; one or more spaces follow it.
    constexpr std::string_view kScheme = "bearer";
    // At least one space must follow the scheme: "Bearerabc" gives empty, while "bearer   abc"
    // gives "abc".
    if (authorization.size() <= kScheme.size() ||
        lowered(authorization.substr(0, kScheme.size())) != kScheme || authorization[kScheme.size()] != ' ')
        return {};
    std::string_view token = authorization.substr(kScheme.size());
    while (!token.empty() && token.front() == ' ')
        token.remove_prefix(1);
    // Only leading spaces are stripped. Anything after the token stays part of it.
    return std::string(token);
}

bool tokensEqual(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

} // namespace beatline::tool
