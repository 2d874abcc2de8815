#pragma once

#include "tools/editor/EditorAnswer.h"
#include "tools/editor/PreviewRenderer.h"

#include "audio/AudioFormat.h"
#include "content/Json.h"
#include "content/SideFileMemo.h"
#include "content/SideFiles.h"
#include "platform/HiddenGlContext.h"
#include "platform/SdlPlatform.h"

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace beatline::tool {

// What the previews show: the document the editor holds, read against the project folder,
// and the revision it has (bumped by every edit and every side file changed on disk).
struct PreviewSource {
    std::filesystem::path projectDir;
    const Json& document;
    uint64_t revision = 0;
    AudioFormat audio;
    std::shared_ptr<SideFileMemo> sideFileMemo; // kept across reads; may be null
};

// The document read as a production, its side files from `files` (which then knows every
// side file it read). Throws ContentError.
std::unique_ptr<Demo> readDocument(const Json& document, const SideFiles& files);

// A GL context with one production prepared in it, at one size. Its GL objects are freed
// with its own context current.
struct Surface {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    std::unique_ptr<HiddenGlContext> hidden; // owns window and context when hidden
    std::unique_ptr<SdlWindow> onScreen;     // owns them when shown: the native window
    int width = 0;
    int height = 0;
    std::optional<PreparedProduction> production;
    uint64_t revision = 0; // the preview revision it was built from
    // What the window shows, so a paused window whose picture cannot have changed is not
    // drawn again: an idle editor then leaves the CPU (and the next edit) alone.
    std::optional<std::pair<uint64_t, double>> shown; // revision and beat last presented

    void makeCurrent() const { SDL_GL_MakeCurrent(window, context); }
    void dropProduction() {
        if (!production) return;
        makeCurrent();
        production.reset();
    }
    ~Surface() { dropProduction(); }
};

// A hidden surface for still frames, or why there is none.
std::unique_ptr<Surface> hiddenSurface(int width, int height, std::optional<Failure>& failure);

// Makes sure `surface` shows `source`; keeps what it showed when the document does not
// read (reported in `failure`). False when it has nothing to show.
bool bringUpToDate(Surface& surface, const PreviewSource& source, bool withSound,
                   std::optional<Failure>& failure);

} // namespace beatline::tool
