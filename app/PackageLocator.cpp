/*
 * Finds the running executable's path: GetModuleFileNameA on Windows, the /proc/self/exe link
 * elsewhere.
 */
#include "app/PackageLocator.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace beatline {

std::string ownExecutablePath() {
#ifdef _WIN32
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
#else
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink writes no terminator, so the length bounds the string; a failure (-1) gives an
    // empty path.
    return length > 0 ? std::string(path, size_t(length)) : std::string();
#endif
}

} // namespace beatline
