#pragma once

#include <cstdint>

namespace beatline {

// The progress picture shown while the package is read: the logo fills with yellow
// from the bottom during the first half of loading and drains in the second. Built
// from the ordinary content classes fed with assets compiled into the player, so it
// needs nothing from the package. Needs the player's platform, window and GL context.

// Presents a first, empty picture and creates the loader program, texture, effect and
// sound. Once per GL context.
void setUpLoadingScreen();
// Thrown out of reading by showLoadingProgress once SIGINT or SIGTERM was caught, so a
// long package read ends within a frame; not a std::exception, so no reader catches it.
struct LoadingInterrupted {};
// One progress frame, `read` of `total` objects read so far, presented, then 20 ms.
// Input during loading is discarded. Throws LoadingInterrupted after a signal.
void showLoadingProgress(uint64_t read, uint64_t total);
// Draws a progress frame into the back buffer without presenting it.
void drawLoadingFrame(uint64_t read, uint64_t total);
// Plays the jingle and shows the finished logo for 100 frames of at least 40 ms, fewer
// when a signal comes.
void closeLoadingScreen(uint64_t totalObjects);
// The closing's parts for a host that owns the loop: the jingle, then finished frames
// (drawLoadingFrame(total, total)) for kClosingScreenMs.
void playLoadingJingle();
inline constexpr double kClosingScreenMs = 100 * 40;

} // namespace beatline
