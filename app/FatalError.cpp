#include "app/FatalError.h"

#include "content/Log.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

namespace beatline {

void fatalError(const std::string& message) {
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
