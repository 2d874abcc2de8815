#include "app/Interruption.h"

#include <SDL_hints.h>

#include <atomic>
#include <csignal>

namespace beatline {

namespace {

// Lock-free, so the handler may write it.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int number) {
    caught = number;
}

} // namespace

void catchInterruptions() {
    caught = 0;
    // SDL would turn both signals into a quit event, indistinguishable from closing the window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // std::signal, not sigaction, for the Windows player; glibc keeps the handler installed.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

int caughtInterruption() {
    return caught;
}

int interruptionExitStatus(int otherwise) {
    const int number = caught;
    return number != 0 ? 128 + number : otherwise;
}

} // namespace beatline
