#include "app/Console.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#endif

namespace beatline {

#ifdef _WIN32

namespace {

bool leadsSomewhere(DWORD stream) {
    const HANDLE handle = GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace

void attachParentConsole() {
    const bool out = leadsSomewhere(STD_OUTPUT_HANDLE);
    const bool err = leadsSomewhere(STD_ERROR_HANDLE);
    if (out && err) return;
    // Started from Explorer there is no parent console, and the lines stay unseen as
    // before: the player opens no console window of its own over the production.
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
}

#else

void attachParentConsole() {}

#endif

} // namespace beatline
