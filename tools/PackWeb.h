#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace beatline::tool {

// The files of the web player that a page needs, as `make web` leaves them in its folder.
inline constexpr const char* kWebPage = "index.html";
inline constexpr const char* kWebScript = "beatline-web-player.js";
inline constexpr const char* kWebModule = "beatline-web-player.wasm";
// The production's package beside the page: the bytes a native playable carries.
inline constexpr const char* kWebPackage = "production.beatline";

// Writes `output` as a folder that plays `package` in a browser served over HTTP: the page,
// the player's script and module from `playerDir`, and the package. A folder that holds
// anything else is refused; the four files of an earlier pack are replaced.
void writeWebFolder(const std::filesystem::path& output, const std::filesystem::path& playerDir,
                    const std::vector<uint8_t>& package);

// The same as one page: script inline, module and package as base64 inside, so it plays
// from a file:// address or any upload.
std::string singleFilePage(const std::filesystem::path& playerDir, const std::vector<uint8_t>& package);
// Writes that page as `output`, replacing an earlier one only once it is whole.
void writeSingleFilePage(const std::filesystem::path& output, const std::filesystem::path& playerDir,
                         const std::vector<uint8_t>& package);

} // namespace beatline::tool
