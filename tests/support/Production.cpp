#include "tests/support/Production.h"

#include "content/WholeFile.h"
#include "tests/support/Process.h"

namespace beatline::test {

std::filesystem::path builtExecutable(const std::string& name) {
    return std::filesystem::path(BEATLINE_BINARY_DIR) / name;
}

int packProject(const std::filesystem::path& projectDir, const Json& document,
                const std::filesystem::path& output) {
    std::filesystem::create_directories(projectDir);
    const std::string text = document.dump(2);
    writeWholeFile((projectDir / "project.json").string(), text.data(), text.size());
    return run({builtExecutable("beatline").string(), "pack", projectDir.string(), "-o", output.string(),
                "--force"});
}

Json emptyProduction(double endBeat) {
    return {{"end_beat", endBeat}, {"bpm", 120.0}, {"beat_offset", 0.0}, {"music", ""}};
}

} // namespace beatline::test
