#include "app/Console.h"
#include "app/PackageLocator.h"
#include "app/Player.h"

#include <SDL.h>

// The player takes no arguments: its only input is its own executable file.
int main(int, char**) {
    beatline::attachParentConsole();
    return beatline::runPlayer(beatline::ownExecutablePath());
}
