#pragma once

namespace beatline {

// Lets the player's diagnostic lines reach the console it was started from. The Windows
// player is a GUI program, which gets no console of its own: its stdout and stderr lead
// nowhere unless the parent redirected them. This attaches to the parent's console, if
// there is one, and points only the streams that lead nowhere at it, so redirections
// still win. Call it before anything prints. Does nothing on Linux, where the streams are
// always inherited.
void attachParentConsole();

} // namespace beatline
