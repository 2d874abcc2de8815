#include "tests/support/BareRoot.h"

#include "tests/support/Process.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace beatline::test {

namespace {

const std::filesystem::path kLibraries = "/usr/lib/x86_64-linux-gnu";

// What a desktop's players open at run time: glvnd's GL and EGL with Mesa behind them and
// its software renderer, the X11 and Wayland clients, ALSA, PulseAudio and PipeWire.
const char* const kDesktopLibraries[] = {
    "libGL.so.1",
    "libEGL.so.1",
    "libGLX.so.0",
    "libGLX_mesa.so.0",
    "libEGL_mesa.so.0",
    "dri/swrast_dri.so",
    "libX11.so.6",
    "libX11-xcb.so.1",
    "libXext.so.6",
    "libXcursor.so.1",
    "libXi.so.6",
    "libXfixes.so.3",
    "libXrandr.so.2",
    "libXrender.so.1",
    "libXss.so.1",
    "libxkbcommon.so.0",
    "libwayland-client.so.0",
    "libwayland-egl.so.1",
    "libwayland-cursor.so.0",
    "libasound.so.2",
    "libpulse.so.0",
    "libpipewire-0.3.so.0",
};

// Their data: glvnd's list of EGL vendors.
const char* const kDesktopData[] = {"/usr/share/glvnd"};

// The C library package's files.
std::set<std::filesystem::path> cLibraryFiles() {
    std::set<std::filesystem::path> files;
    std::istringstream listing(outputOf({"dpkg", "-L", "libc6"}));
    for (std::string line; std::getline(listing, line);)
        if (!line.empty() && std::filesystem::is_regular_file(line)) files.insert(line);
    return files;
}

// `library` and the libraries it needs, as the loader finds them here (ldd's `=> /path`
// and the loader's own line).
void addWithNeeded(const std::filesystem::path& library, std::set<std::filesystem::path>& files) {
    files.insert(library);
    std::istringstream listing(outputOf({"ldd", library.string()}));
    for (std::string line; std::getline(listing, line);) {
        const size_t arrow = line.find("=> /");
        const size_t start = arrow != std::string::npos ? arrow + 3 : line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] != '/') continue;
        files.insert(line.substr(start, line.find(" (", start) - start));
    }
}

// Where a file is seen in a root whose /lib and /lib64 are the same links as here:
// the folder resolved, the name as given (a library's soname link stays its name).
std::filesystem::path seenAt(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::canonical(file.parent_path(), error);
    return error ? file : folder / file.filename();
}

} // namespace

std::string bareRootUnavailableReason() {
    if (run({"sh", "-c", "command -v bwrap"}) != 0) return "bwrap is not installed (scripts/install-deps.sh)";
    if (run({"bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "true"}) != 0)
        return "bwrap cannot make a root here (no user or mount namespaces)";
    if (!std::getenv("DISPLAY")) return "no X display";
    return {};
}

std::vector<std::string> inBareRoot(const std::vector<std::string>& command,
                                    const std::filesystem::path& workDir,
                                    const std::vector<std::string>& environment) {
    std::set<std::filesystem::path> files = cLibraryFiles();
    for (const char* name : kDesktopLibraries)
        if (std::filesystem::exists(kLibraries / name)) addWithNeeded(kLibraries / name, files);

    std::vector<std::string> bwrap = {
        "bwrap", "--die-with-parent", "--unshare-pid", "--dev", "/dev", "--proc", "/proc", "--tmpfs", "/tmp"};
    // Debian's /lib and /lib64 are links into /usr; the root gets the same links.
    for (const char* link : {"/lib", "/lib64", "/bin", "/sbin"})
        if (std::filesystem::is_symlink(link))
            bwrap.insert(bwrap.end(), {"--symlink", std::filesystem::read_symlink(link).string(), link});
    for (const auto& file : files)
        bwrap.insert(bwrap.end(), {"--ro-bind", file.string(), seenAt(file).string()});
    for (const char* data : kDesktopData)
        if (std::filesystem::exists(data)) bwrap.insert(bwrap.end(), {"--ro-bind", data, data});
    bwrap.insert(bwrap.end(), {"--bind", "/tmp/.X11-unix", "/tmp/.X11-unix"});
    if (const char* authority = std::getenv("XAUTHORITY"); authority && std::filesystem::exists(authority))
        bwrap.insert(bwrap.end(), {"--ro-bind", authority, authority});
    bwrap.insert(bwrap.end(), {"--bind", workDir.string(), workDir.string(), "--chdir", workDir.string()});
    for (const std::string& variable : environment) {
        const size_t equals = variable.find('=');
        bwrap.insert(bwrap.end(), {"--setenv", variable.substr(0, equals), variable.substr(equals + 1)});
    }
    bwrap.insert(bwrap.end(), command.begin(), command.end());
    return bwrap;
}

} // namespace beatline::test
