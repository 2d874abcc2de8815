#pragma once

#include <chrono>
#include <thread>

namespace beatline::test {

// Checks `condition` every few milliseconds until it holds (true) or `limit` has passed
// (false), for states that announce themselves no other way. Limits are generous: a slow
// machine still passes, and a state that never comes fails the test instead of hanging it.
template <class Condition> bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace beatline::test
