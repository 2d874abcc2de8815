#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace beatline {

// Package texts are Latin-1 bytes, as the player's fonts draw them; the project form and
// file names are UTF-8. Characters U+0000 to U+00FF map one to one between the two, so
// every package text survives a trip through the project form unchanged.

std::string latin1ToUtf8(std::string_view latin1);

// What stopped a UTF-8 text from becoming Latin-1.
struct Latin1Failure {
    char32_t character = 0; // the first character above U+00FF; 0 for malformed UTF-8
    size_t offset = 0;      // its byte offset in the UTF-8 text
};

// The Latin-1 bytes of a UTF-8 text, or, when it holds a character above U+00FF or is not
// UTF-8, what is wrong in `failure` (when given) and nothing.
std::optional<std::string> utf8ToLatin1(std::string_view utf8, Latin1Failure* failure = nullptr);

} // namespace beatline
