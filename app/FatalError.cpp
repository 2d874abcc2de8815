#include "app/FatalError.h"

#include "content/Log.h"

#include <GL/glew.h>

#ifdef __EMSCRIPTEN__
#include "platform/WebPlatform.h"

#include <emscripten.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace beatline {

void fatalError(const std::string& message) {
#ifdef __EMSCRIPTEN__
    // A page has no working directory to leave crash.txt in: the viewer reads it on the page.
    showPageError("Fatal error: " + message);
    emscripten_cancel_main_loop();
    emscripten_force_exit(1);
#endif
    std::FILE* file = std::fopen("crash.txt", "w");
    if (!file) {
        logLine(LogLevel::Error, "app", "Error opening file!");
        std::exit(1);
    }
    std::fprintf(file, "Fatal error: %s\n", message.c_str());
    std::fprintf(file, "Exiting.");
    std::fclose(file);
    std::exit(1);
}

void drainGlErrors(const char* label) {
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        logFormat(LogLevel::Error, "app", "ERROR! %s: %x", label, error);
}

} // namespace beatline
