/*
 * One PlayerState, made on the first call to player() as a function-local static and shared by
 * every later call.
 */
#include "app/PlayerState.h"

namespace beatline {

PlayerState& player() {
    static PlayerState state;
    return state;
}

} // namespace beatline
