/*
 * Helpers for the editor server's gate: a random access token, a check that the Host header names
 * the loopback address on the server's port, extraction of a Bearer credential, and a token
 * comparison.
 */
#include "tools/EditorSecurity.h"

#include "content/ContentError.h"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace beatline::tool {

// Fills 32 bytes from getrandom, looping because one call may return fewer bytes than asked; the
// 32 bytes become 64 lowercase hex digits.
std::string makeToken() {
    std::array<uint8_t, 32> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        // A failing or empty read throws rather than leaving part of the token zero.
        if (got <= 0) throw ContentError("Cannot get random bytes for the editor's token");
        filled += size_t(got);
    }
    std::string token;
    for (const uint8_t byte : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", byte);
        token += hex;
    }
    return token;
}

bool hostAllowed(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    if (host.size() <= suffix.size() || host.substr(host.size() - suffix.size()) != suffix) return false;
    const std::string_view name = host.substr(0, host.size() - suffix.size());
    if (name == "127.0.0.1") return true;
    std::string lower;
    for (const char c : name)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower == "localhost";
}

std::string bearerToken(std::string_view authorization) {
    constexpr std::string_view kScheme = "Bearer ";
    // Other schemes, a lowercase 'bearer', or a bare 'Bearer ' all yield empty text.
    if (authorization.size() <= kScheme.size() || authorization.substr(0, kScheme.size()) != kScheme)
        return {};
    return std::string(authorization.substr(kScheme.size()));
}

// All bytes are compared and their differences ORed together, so the running time depends on the
// length and not on where the first difference lies.
bool tokensEqual(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}

} // namespace beatline::tool
