/*
 * Reads productions for the tool's commands: either a playable or bare package mapped from disk,
 * or a project folder with its project.json and side files. readInput chooses the reader by
 * whether the path is a folder. A project read logs its validation messages as warnings and still
 * builds the Demo. printCompileFailures reports the shader programs a stage failed to compile.
 */
#include "tools/Commands.h"

#include "app/Stage.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "content/Log.h"
#include "content/MappedFile.h"
#include "content/PackageTrailer.h"
#include "content/WholeFile.h"

#include <filesystem>

namespace beatline::tool {

std::unique_ptr<Demo> readDemoFile(const std::string& path) {
    if (std::filesystem::is_directory(path))
        throw ContentError(path + " is a folder; a playable file or a package is expected here");
    const MappedFile file(path);
    // A bare package has no trailer.
    const PackageSpan package =
        findAppendedPackage(file.data(), file.size()).value_or(PackageSpan{0, file.size()});
    // The reader covers only the package span, so the player bytes in front of an appended package
    // are not parsed as package.
    PackageIn in(file, package.offset, package.size);
    auto demo = std::make_unique<Demo>(in, LoadingProgress());
    // The player plays such a package, so the tool reads it too, and says what it skipped.
    if (in.remaining() != 0)
        logFormat(LogLevel::Warning, "tool", "%s: ignored %zu bytes after the last object of the package",
                  path.c_str(), in.remaining());
    return demo;
}

std::unique_ptr<Demo> readProject(const std::string& projectDir) {
    // The SideFiles made here lives until the Demo is built, which happens within this call.
    return readProject(projectDir, SideFiles(projectDir));
}

Json readProjectDocument(const std::string& projectDir) {
    const std::filesystem::path document = std::filesystem::path(projectDir) / SideFiles::kProjectDocument;
    // A path that is a file is told a project must be a folder. Anything else, such as a folder
    // without the document or a missing path, gets the "No project.json" message.
    if (!std::filesystem::is_regular_file(document)) {
        if (std::filesystem::is_regular_file(projectDir))
            throw ContentError(projectDir + " is a file; a project is a folder holding project.json");
        throw ContentError("No project.json in " + projectDir);
    }
    return readJsonFile(document);
}

std::string projectMessageLine(const ProjectMessage& message) {
    // When the pointer is empty, it and its space are left out, leaving only the severity, the
    // document name and the text.
    return std::string(severityName(message.severity)) + ": " + SideFiles::kProjectDocument +
           (message.pointer.empty() ? "" : " " + message.pointer) + ": " + message.text;
}

std::unique_ptr<Demo> readProject(const std::string& projectDir, const SideFiles& files) {
    const Json document = readProjectDocument(projectDir);
    for (const ProjectMessage& message : validateProject(document))
        logLine(LogLevel::Warning, "tool", projectMessageLine(message));
    return std::make_unique<Demo>(document, files, LoadingProgress());
}

std::unique_ptr<Demo> readInput(const std::string& path) {
    if (std::filesystem::is_directory(path)) return readProject(path);
    return readDemoFile(path);
}

} // namespace beatline::tool

namespace beatline::tool {

void printCompileFailures(const Stage& stage) {
    const Demo& demo = stage.production();
    const std::vector<CompiledProgram>& programs = stage.gpu().programs;
    // Programs and shaders are paired by index, up to the length of the shorter list.
    for (size_t i = 0; i < programs.size() && i < demo.shaders.size(); ++i) {
        const CompileResult& result = programs[i].compile_result;
        if (result.ok()) continue;
        size_t shown = 0;
        // Vertex, fragment and link messages are printed in that order. A message without its own
        // file is prefixed by the shader's fragment file name.
        for (const StepResult* step : {&result.vertex, &result.fragment, &result.link})
            for (const CompileMessage& message : step->messages) {
                const std::string& name = demo.shaders[i]->fragment_shader_filename;
                logLine(LogLevel::Error, "tool",
                        message.file.empty() ? name + ": " + message.text : describe(message));
                ++shown;
            }
        // A failed program that reported no message still gets one line.
        if (shown == 0)
            logLine(LogLevel::Error, "tool",
                    demo.shaders[i]->fragment_shader_filename + ": does not compile");
    }
}

} // namespace beatline::tool
