#pragma once

namespace beatline {

// SIGINT and SIGTERM end the player and the tool's play and capture cleanly: the
// handler only notes the signal, the running loop sees it within a frame, closes what
// it opened and exits with 128 + the signal (130, 143). Process-wide, like signals.

// Catches both signals from now on, in place of SDL's handlers. Before SDL_Init.
void catchInterruptions();
// The signal caught since catchInterruptions, 0 while none.
int caughtInterruption();
// 128 + the signal caught, or `otherwise` when none was.
int interruptionExitStatus(int otherwise = 0);

} // namespace beatline
