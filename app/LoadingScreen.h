#pragma once

#include <cstdint>

namespace beatline {

// The progress picture shown while the package is read. Needs the window and the
// GL context of the player; built from assets compiled into the player.
void setUpLoadingScreen();
// One progress frame: `read` of `total` objects read so far.
void showLoadingProgress(uint64_t read, uint64_t total);
// The closing frames after loading, with the jingle.
void closeLoadingScreen(uint64_t totalObjects);

} // namespace beatline
