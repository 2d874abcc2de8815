/*
 * Checks the ShaderProgram record without GL: its default texts, the binary package record, and
 * the project JSON form in both the embedded and the side-file layout. A sample program with two
 * uniform definitions is written out and read back. Round trips are judged by comparing serialized
 * bytes, so a lost or reordered field shows up. JSON reading is also tried with missing side files
 * and with uniform entries of the wrong type.
 */
#include "render/ShaderProgram.h"
#include "content/ContentError.h"
#include "content/Json.h"
#include "content/WholeFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace beatline;

namespace {

// Every field gets a distinct value, including a negative minimum, so a swapped or dropped field
// changes the record.
ShaderProgram sampleProgram() {
    ShaderProgram program;
    program.vertex_shader_filename = "resources/quad.vert";
    program.vertex_shader_source =
        "#version 150\nin vec3 vp;\nvoid main() { gl_Position = vec4(vp, 1.0); }\n";
    program.fragment_shader_filename = "resources/glow.frag";
    program.fragment_shader_source = "#version 150\n#include \"resources/noise.frag\"\nuniform float glow;\n";
    for (const auto& [name, low, high, value] :
         {std::tuple{"glow", -1.0f, 2.0f, 0.5f}, std::tuple{"speed", 0.0f, 10.0f, 3.25f}}) {
        auto def = std::make_unique<UniformDef>();
        def->name = name;
        def->min_value = low;
        def->max_value = high;
        def->default_value = value;
        program.uniform_defs.push_back(std::move(def));
    }
    return program;
}

// Serializes any record to its package bytes. Comparing these bytes is the equality the tests rely
// on.
std::vector<uint8_t> recordOf(const ISerializable& object) {
    PackageOut out;
    object.toBinary(out);
    return out.bytes;
}

TEST(ShaderProgram, DefaultProgramIsThePassThroughVertexShaderAndNoFragmentText) {
    const ShaderProgram program;
    EXPECT_EQ(program.vertex_shader_source,
              "#version 150\n\nin vec3 vp;\n\nvoid main() {\ngl_Position = vec4(vp, 1.0);\n}\n");
    EXPECT_EQ(program.fragment_shader_source, "");
    EXPECT_EQ(program.vertex_shader_filename, "resources/default.vert");
    EXPECT_EQ(program.fragment_shader_filename, "resources/untitled.frag");
    EXPECT_TRUE(program.uniform_defs.empty());
}

TEST(ShaderProgram, PackageRecordRoundTripsFieldByField) {
    const ShaderProgram original = sampleProgram();
    const std::vector<uint8_t> bytes = recordOf(original);
    PackageIn in(bytes);
    const ShaderProgram read(in);
    // A remaining count of zero shows the reader consumed exactly what toBinary wrote.
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(read.vertex_shader_source, original.vertex_shader_source);
    EXPECT_EQ(read.fragment_shader_source, original.fragment_shader_source);
    EXPECT_EQ(read.fragment_shader_filename, "resources/glow.frag");
    ASSERT_EQ(read.uniform_defs.size(), 2u);
    EXPECT_EQ(read.uniform_defs[1]->name, "speed");
    EXPECT_EQ(read.uniform_defs[1]->default_value, 3.25f);
    EXPECT_EQ(read.uniform_defs[0]->min_value, -1.0f);
    // Writing out the program that was read must give back identical bytes.
    EXPECT_EQ(recordOf(read), bytes);
}

TEST(ShaderProgram, ImpossibleUniformCountIsRefused) {
    std::vector<uint8_t> bytes = recordOf(sampleProgram());
    // The count follows the four strings; make it far larger than the bytes left.
    PackageIn probe(bytes);
    // The probe reader skips the four strings only to find where the count starts. The edited copy
    // is then read by a fresh PackageIn.
    for (int i = 0; i < 4; ++i)
        probe.readString();
    bytes[size_t(probe.offset()) + 7] = 0x40;
    PackageIn in(bytes);
    // Reading must throw ContentError rather than try to build that many definitions.
    EXPECT_THROW(ShaderProgram{in}, ContentError);
}

TEST(ShaderProgram, ProjectFormEmbedsOrWritesSideFiles) {
    const ShaderProgram original = sampleProgram();
    // A null SideFiles pointer embeds the shader texts in the JSON. The uniform keys are min_val,
    // max_val and default_val.
    const Json embedded = original.toJson(nullptr);
    EXPECT_EQ(embedded["fragment_shader_source"], original.fragment_shader_source);
    EXPECT_EQ(embedded["uniform_defs"][1], Json::parse(R"({"name": "speed", "min_val": 0.0, "max_val": 10.0,
                                                          "default_val": 3.25})"));
    const ShaderProgram fromEmbedded(embedded, SideFiles::none());
    EXPECT_EQ(recordOf(fromEmbedded), recordOf(original));

    test::TempDir dir;
    const SideFiles files(dir.path());
    // With side files, the texts are written under the directory at their filenames, and the JSON
    // keeps only the names.
    const Json external = original.toJson(&files);
    EXPECT_FALSE(jsonHas(external, "fragment_shader_source"));
    EXPECT_FALSE(jsonHas(external, "vertex_shader_source"));
    EXPECT_EQ(readWholeFile((dir / "resources/glow.frag").string()), original.fragment_shader_source);
    // Dumping and reparsing first shows that the side-file form survives as text. Embedding the
    // result again must equal the first embedded form.
    const ShaderProgram fromFiles(Json::parse(external.dump()), files);
    EXPECT_EQ(recordOf(fromFiles), recordOf(original));
    EXPECT_EQ(fromFiles.toJson(nullptr), embedded);
}

TEST(ShaderProgram, MissingSideFileGivesEmptyTextAndLoadingGoesOn) {
    test::TempDir dir;
    const Json value = {{"vertex_shader_filename", "resources/missing.vert"},
                        {"fragment_shader_filename", "resources/missing.frag"}};
    const SideFiles files(dir.path());
    const test::LogCapture log;
    // Each missing file logs an info line as it is loaded, then a content warning, vertex file
    // first, and the program is still built with empty text.
    const ShaderProgram program(value, files);
    EXPECT_EQ(program.fragment_shader_source, "");
    std::vector<test::LogRecord> expected;
    for (const char* name : {"resources/missing.vert", "resources/missing.frag"}) {
        const std::string path = files.pathOf(name).string();
        expected.push_back({LogLevel::Info, "render", "Loading file " + path});
        expected.push_back(
            {LogLevel::Warning, "content",
             "File " + path + " not found! Returning empty string, with possibly bad outcomes..."});
    }
    EXPECT_EQ(log.records(), expected);
}

TEST(UniformDef, OnlyNumbersCount) {
    // The three entries cover a default given as a string, missing keys, and an entry that is not
    // an object.
    const Json defs = Json::parse(R"([{"name": "a", "min_val": 1, "max_val": 2.0, "default_val": "3"},
                                      {"name": "b", "min_val": 1.0},
                                      "not an object"])");
    const Json value = {{"fragment_shader_source", ""}, {"uniform_defs", defs}};
    const ShaderProgram program(value, SideFiles::none());
    ASSERT_EQ(program.uniform_defs.size(), 3u);
    EXPECT_EQ(program.uniform_defs[0]->min_value, 1.0f); // an integral number reads as its value
    EXPECT_EQ(program.uniform_defs[0]->max_value, 2.0f);
    // The string default is not taken as a number, so the value is 0.
    EXPECT_EQ(program.uniform_defs[0]->default_value, 0.0f);
    EXPECT_EQ(program.uniform_defs[1]->min_value, 1.0f);
    EXPECT_EQ(program.uniform_defs[1]->max_value, 0.0f); // absent: 0, not the constructor's 1
    // An entry that is not an object still yields a definition, with an empty name and zero
    // values.
    EXPECT_EQ(program.uniform_defs[2]->name, "");
    EXPECT_EQ(program.uniform_defs[2]->max_value, 0.0f);
}

} // namespace
