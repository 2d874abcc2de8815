#pragma once

#include "production/Demo.h"
#include "production/ProjectFormat.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace beatline {
class Stage;
}

namespace beatline::tool {

// Each command returns the process exit status. Bad input throws ContentError and a
// failure of the machine SystemError, which main reports on stderr with status 1; wrong
// use throws UsageError, status 2.
int pack(const std::vector<std::string>& args);
int unpack(const std::vector<std::string>& args);
int inspect(const std::vector<std::string>& args);
int check(const std::vector<std::string>& args);
int capture(const std::vector<std::string>& args);
int play(const std::vector<std::string>& args);
int schema(const std::vector<std::string>& args);
int newProject(const std::vector<std::string>& args);
int edit(const std::vector<std::string>& args);
int tempo(const std::vector<std::string>& args);
int serve(const std::vector<std::string>& args);

// Reads the package from a playable executable, or a bare package file.
std::unique_ptr<Demo> readDemoFile(const std::string& path);
// Reads a project folder, or else a playable file or bare package.
std::unique_ptr<Demo> readInput(const std::string& path);
// Reads a project folder: PROJECT_DIR/project.json with side files below PROJECT_DIR.
// What the checker says about the document is printed, one line each; reading goes on
// as the player would read it.
std::unique_ptr<Demo> readProject(const std::string& projectDir);
// The same with the side files read through `files`, which then knows every path read.
std::unique_ptr<Demo> readProject(const std::string& projectDir, const SideFiles& files);
// PROJECT_DIR/project.json, parsed; says which when the folder or the document is missing.
Json readProjectDocument(const std::string& projectDir);
// "error: project.json /events/3/start_beat: ...", as every command prints a message.
std::string projectMessageLine(const ProjectMessage& message);

// The messages of every program of `stage` that does not compile or link, as the check
// names them ("resources/a.frag:12: error: ..."), one line each; the driver's raw logs are
// details (--verbose).
void printCompileFailures(const Stage& stage);

// Wrong command-line use: an unknown option, a value out of range, an argument missing.
// `option` names the option at fault ("--size"), empty when it is the arguments
// themselves. main prints it on one line after the command it ran, with where to find
// that command's usage, status 2.
class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& message, std::string option = {})
        : std::runtime_error(message), option_(std::move(option)) {}
    const std::string& option() const { return option_; }

  private:
    std::string option_;
};

} // namespace beatline::tool
