/*
 * Builds and refreshes preview surfaces: a hidden GL context for still frames, and the step that
 * rereads the editor's document whenever its revision differs from the surface's. A first good
 * read prepares a production. Later reads reload into the existing one, so parts an edit broke
 * keep their last good versions. Read failures go into `failure` instead of propagating.
 */
#include "tools/editor/PreviewSurfaces.h"

#include "app/Stage.h"
#include "content/ContentError.h"
#include "content/Log.h"
#include "production/Demo.h"

namespace beatline::tool {

std::unique_ptr<Demo> readDocument(const Json& document, const SideFiles& files) {
    return std::make_unique<Demo>(document, files, LoadingProgress());
}

std::unique_ptr<Surface> hiddenSurface(int width, int height, std::optional<Failure>& failure) {
    auto surface = std::make_unique<Surface>();
    surface->hidden = std::make_unique<HiddenGlContext>(width, height);
    // When the context cannot be made, the partly built surface is discarded and the caller gets
    // null with the reason.
    if (!surface->hidden->valid()) {
        failure = Failure{ErrorKind::NoDisplay, "no GL context for frames: " + surface->hidden->error()};
        return nullptr;
    }
    surface->window = surface->hidden->window();
    surface->context = surface->hidden->context();
    surface->width = width;
    surface->height = height;
    // This runs only once a valid context exists.
    setRunWideGlState();
    return surface;
}

bool bringUpToDate(Surface& surface, const PreviewSource& source, bool withSound,
                   std::optional<Failure>& failure) {
    // Nothing is done when a production exists and was built from this revision.
    if (surface.production && surface.revision == source.revision) return true;
    // Reading and preparing create GL objects, so this surface's context must be current first.
    surface.makeCurrent();
    try {
        const SideFiles files(source.projectDir, source.sideFileMemo);
        std::unique_ptr<Demo> demo = readDocument(source.document, files);
        // A reload keeps the last good program, image or model where the edit broke one.
        if (surface.production)
            reloadPreview(*surface.production, std::move(demo));
        else
            surface.production =
                prepareProduction(std::move(demo), surface.width, surface.height, source.audio, withSound);
        surface.revision = source.revision;
        return true;
    } catch (const ContentError& error) {
        failure = Failure{ErrorKind::DoesNotRead, std::string("the project does not read: ") + error.what()};
        // With a production kept, the same revision then returns early at the check above; without
        // one, the next call reads again.
        surface.revision = source.revision; // not retried until something changes
        if (surface.production) logFormat(LogLevel::Error, "tool", "Preview not updated: %s", error.what());
        // This is true only when an earlier production is still there to show.
        return surface.production.has_value();
    }
}

} // namespace beatline::tool
