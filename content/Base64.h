#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace beatline {

// Standard alphabet ("+", "/"), "=" padding, no line breaks.
std::string encodeBase64(const uint8_t* data, size_t length);
inline std::string encodeBase64(const std::vector<uint8_t>& data) {
    return encodeBase64(data.data(), data.size());
}

// Accepts the standard and the URL-safe alphabet, "=" or "." padding, or none.
// Throws ContentError("Input is not valid base64-encoded data.").
std::vector<uint8_t> decodeBase64(const std::string& text);

} // namespace beatline
