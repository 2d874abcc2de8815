#include "content/WholeFile.h"
#include "tests/support/Process.h"
#include "tests/support/Production.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

// Programs over one vertex shader, each drawn by an effect: one the browser takes, one the
// ES rule refuses (no "#version") and one that desktop GL takes but ES does not (an int where
// a float is wanted). And an include library, written as the format asks (no "#version", a
// guarded main), which no effect draws: the browser sees it only inside its includer.
void writeProject(const std::filesystem::path& project) {
    test::writeTextFile(project / "resources/quad.vert",
                        "#version 150\nin vec3 vp;\nvoid main() { gl_Position = vec4(vp, 1.0); }\n");
    test::writeTextFile(
        project / "resources/fine.frag",
        "#version 150\nout vec4 colour;\n#define LIBRARY_INCLUDED\n#include \"resources/library.frag\"\n"
        "void main() { colour = vec4(grey()); }\n");
    test::writeTextFile(project / "resources/old.frag", "void main() {\n    gl_FragColor = vec4(1.0);\n}\n");
    test::writeTextFile(project / "resources/loose.frag",
                        "#version 150\nout vec4 colour;\nvoid main() {\n    float level = 1;\n"
                        "    colour = vec4(level);\n}\n");
    test::writeTextFile(project / "resources/library.frag",
                        "float grey() { return 0.5; }\n#ifndef LIBRARY_INCLUDED\n"
                        "void main() { gl_FragColor = vec4(grey()); }\n#endif\n");
    Json document = test::emptyProduction(16.0);
    for (const char* fragment :
         {"resources/fine.frag", "resources/old.frag", "resources/loose.frag", "resources/library.frag"})
        document["shaders"].push_back({{"vertex_shader_filename", "resources/quad.vert"},
                                       {"fragment_shader_filename", fragment},
                                       {"uniform_defs", Json::array()}});
    for (const char* drawn : {"fine", "old", "loose"})
        document["effects"].push_back(
            {{"name", drawn}, {"program", std::string("resources/") + drawn + ".frag"}});
    test::writeTextFile(project / "project.json", document.dump(2));
}

bool holds(const std::string& report, const std::string& line) {
    return report.find(line) != std::string::npos;
}

TEST(CheckWebRun, ReportsTheShadersTheBrowserWouldRefuse) {
    test::TempDir dir;
    const auto project = dir / "project";
    writeProject(project);
    const std::string tool = test::builtExecutable("beatline").string();

    ASSERT_NE(test::run({tool, "check", project.string()}, dir.path(), dir / "desktop.txt"), 1);
    EXPECT_FALSE(holds(test::readText(dir / "desktop.txt"), "[web]")) << test::readText(dir / "desktop.txt");

    // Without glslangValidator the rule's refusal is still reported, and the skipped
    // validation is named.
    EXPECT_EQ(test::run({"env", "PATH=/nonexistent", tool, "check", "--web", project.string()}, dir.path(),
                        dir / "rule.txt"),
              1);
    const std::string rule = test::readText(dir / "rule.txt");
    EXPECT_TRUE(
        holds(rule, "error: resources/old.frag: the browser cannot take it: it has no \"#version\" line"))
        << rule;
    EXPECT_TRUE(holds(rule, "warning: glslangValidator is not installed")) << rule;
    EXPECT_FALSE(holds(rule, "loose.frag")) << rule;
    EXPECT_FALSE(holds(rule, "library.frag")) << rule;

    if (test::run({"glslangValidator", "--version"}) != 0)
        GTEST_SKIP() << "glslangValidator is not installed";
    EXPECT_EQ(test::run({tool, "check", "--web", project.string()}, dir.path(), dir / "web.txt"), 1);
    const std::string web = test::readText(dir / "web.txt");
    EXPECT_TRUE(holds(web, "error: resources/old.frag: the browser cannot take it")) << web;
    EXPECT_TRUE(holds(web, "error: resources/loose.frag:4: the browser refuses: ")) << web;
    EXPECT_FALSE(holds(web, "fine.frag")) << web;
    EXPECT_FALSE(holds(web, "library.frag")) << web;
    EXPECT_FALSE(holds(web, "quad.vert")) << web;
    EXPECT_FALSE(holds(web, "glslangValidator")) << web;
}

} // namespace
