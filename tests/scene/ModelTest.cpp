/*
 * Tests how a Model is read from its three sources (a package record, project JSON with the file
 * bytes embedded, and a side file found through SideFiles) and how it is written back. The file
 * extension picks binary or text parsing, a text glTF is repacked into one self-contained GLB when
 * recorded, and damaged, over-nested, out-of-folder or unwalkable input leaves the model unparsed
 * with a printed error. Further tests cover decoding images into RGBA under a pixel budget, the
 * memo that reuses an unchanged parse, and the accessor and primitive checks. Helpers capture
 * standard output so each test can compare what was printed.
 */
#include "scene/Model.h"
#include "content/Json.h"
#include "scene/GltfChecks.h"
#include "scene/GltfIo.h"

#include "content/ContentError.h"
#include "content/SideFileMemo.h"
#include "content/WholeFile.h"
#include "render/PixelBudget.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Records.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <optional>

#include <filesystem>

using namespace beatline;
namespace fs = std::filesystem;

namespace {

// Reads a file under the gltf folder of the test data.
std::vector<uint8_t> gltfFile(const std::string& relative) {
    return readFileBytes(test::testdata("gltf/" + relative));
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}
std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Builds the package form of a model: its name as a string, then the file bytes as a blob, which
// is the layout Model(PackageIn&) reads.
std::vector<uint8_t> packageRecord(const std::string& name, const std::vector<uint8_t>& bytes) {
    PackageOut out;
    out.writeString(name);
    out.writeBlob(bytes);
    return out.bytes;
}

// Runs `read` with standard output captured and gives what was printed.
template <class Read> std::string printedBy(Read read) {
    // The capture lives for the call alone, so output from earlier steps is not part of the
    // returned text.
    const test::LogCapture log;
    read();
    return log.stdoutText();
}

// Works in another folder for a while, so that no file beside the test data is found.
class InFolder {
  public:
    // The previous folder is restored in the destructor, so an ASSERT that leaves the scope early
    // still returns to it.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(previous_); }

  private:
    fs::path previous_;
};

// Project JSON with the file inline: the bytes go under "buffer", and filename gives the name and
// its extension.
Json embedded(const std::string& filename, const std::vector<uint8_t>& bytes) {
    return Json({{"filename", filename}, {"buffer", ByteBuffer(bytes).toJson(nullptr)}});
}

void expectBoxTextured(const Model& model) {
    EXPECT_TRUE(model.parsed) << model.parse_errors;
    ASSERT_EQ(model.gltf.meshes.size(), 1u);
    ASSERT_EQ(model.gltf.images.size(), 1u);
    const tinygltf::Image& image = model.gltf.images[0];
    EXPECT_EQ(image.width, 256);
    EXPECT_EQ(image.height, 256);
    EXPECT_EQ(image.component, 4);
    EXPECT_EQ(image.bits, 8);
    // 256 × 256 pixels of 8-bit RGBA make 262144 bytes.
    EXPECT_EQ(image.image.size(), 256u * 256u * 4u);
}

TEST(Model, ParsesThePackageRecordAsBinaryGltf) {
    const std::vector<uint8_t> glb = gltfFile("CesiumMilkTruck/glTF-Binary/CesiumMilkTruck.glb");
    const std::vector<uint8_t> record = packageRecord("truck.gltf", glb); // the name is not consulted
    PackageIn in(record);
    std::unique_ptr<Model> model;
    // A good GLB prints nothing.
    const std::string out = printedBy([&] { model = std::make_unique<Model>(in); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(model->name, "truck.gltf");
    EXPECT_EQ(model->bytes->bytes, glb);
    EXPECT_TRUE(model->parsed);
    ASSERT_EQ(model->gltf.meshes.size(), 2u);
    EXPECT_EQ(model->gltf.meshes[1].primitives.size(), 3u);
    ASSERT_EQ(model->gltf.images.size(), 1u);
    EXPECT_FALSE(model->gltf.images[0].image.empty());

    // Every cut-short copy of the record is read, and each is expected to fail.
    test::expectEveryTruncationFails(record, [](PackageIn& stream) { Model truncated(stream); });
}

TEST(Model, ParsesTheProjectFormEmbeddedOrFromItsSideFile) {
    // Embedded GLB.
    const Model glb(embedded("resources/box.glb", gltfFile("BoxTextured/glTF-Binary/BoxTextured.glb")),
                    SideFiles::none());
    expectBoxTextured(glb);

    // Embedded text: its external files are looked up in the project's "resources".
    test::TempDir project;
    fs::create_directories(project / "resources");
    fs::copy_file(test::testdata("gltf/BoxTextured/glTF/BoxTextured0.bin"),
                  project / "resources/BoxTextured0.bin");
    fs::copy_file(test::testdata("gltf/BoxTextured/glTF/CesiumLogoFlat.png"),
                  project / "resources/CesiumLogoFlat.png");
    const std::vector<uint8_t> gltfText = gltfFile("BoxTextured/glTF/BoxTextured.gltf");
    // The name's own folder, resources/models, holds neither file, so the .bin and .png are found
    // only under the project's resources.
    const Model embeddedText(embedded("resources/models/box.gltf", gltfText), SideFiles(project.path()));
    expectBoxTextured(embeddedText);
    EXPECT_EQ(embeddedText.bytes->bytes, gltfText);

    // The side file, with its external files beside it.
    const Model fromFile(Json({{"filename", "gltf/BoxTextured/glTF/BoxTextured.gltf"}}),
                         SideFiles(BEATLINE_TESTDATA_DIR));
    expectBoxTextured(fromFile);
    EXPECT_EQ(fromFile.name, "gltf/BoxTextured/glTF/BoxTextured.gltf");
    EXPECT_EQ(fromFile.bytes->bytes, gltfText);
    EXPECT_EQ(fromFile.gltf.images[0].image, embeddedText.gltf.images[0].image);

    // The same from a folder held in memory: nothing is read from the disk.
    const Model fromMemory(
        Json({{"filename", "models/box.gltf"}}),
        SideFiles::inMemory(
            {{"models/box.gltf", gltfText},
             {"models/BoxTextured0.bin", gltfFile("BoxTextured/glTF/BoxTextured0.bin")},
             {"models/CesiumLogoFlat.png", gltfFile("BoxTextured/glTF/CesiumLogoFlat.png")}}));
    expectBoxTextured(fromMemory);
    EXPECT_EQ(fromMemory.gltf.images[0].image, embeddedText.gltf.images[0].image);
    // Without its .bin in memory the model does not parse, but building it throws nothing.
    const Model missingBuffer(Json({{"filename", "box.gltf"}}),
                              SideFiles::inMemory({{"box.gltf", gltfText}}));
    EXPECT_FALSE(missingBuffer.parsed);

    // Buffers as data URIs need no other file.
    const Model dataUris(
        embedded("tri.gltf", gltfFile("AnimatedTriangle/glTF-Embedded/AnimatedTriangle.gltf")),
        SideFiles::none());
    EXPECT_TRUE(dataUris.parsed) << dataUris.parse_errors;
    EXPECT_EQ(dataUris.gltf.buffers.size(), 2u);

    test::TempDir empty;
    // A missing main file throws ContentError, unlike a missing buffer file, which only leaves the
    // model unparsed.
    EXPECT_THROW(Model(Json({{"filename", "resources/gone.gltf"}}), SideFiles(empty.path())), ContentError);
}

TEST(Model, TheExtensionDecidesTheFormat) {
    struct Case {
        const char* name;
        std::optional<GltfFormat> format;
    };
    // The text after the last dot of the whole name decides: text beginning with glb or GLB gives
    // binary and any other text gives text, even when the dot is in a folder as in models.v2/ship,
    // and a name with no dot gives no format.
    const Case cases[] = {
        {"ship.glb", GltfFormat::Binary},     {"ship.GLB", GltfFormat::Binary},
        {"ship.Glb", GltfFormat::Text},       {"ship.gltf", GltfFormat::Text},
        {"a.b/ship.glb", GltfFormat::Binary}, {"models.v2/ship", GltfFormat::Text},
        {"ship.glbx", GltfFormat::Binary},    {"ship", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gltfFormatOfName(c.name), c.format) << c.name;

    const std::vector<uint8_t> glb = gltfFile("Box/glTF-Binary/Box.glb");
    std::unique_ptr<Model> upper, mixed, none;
    EXPECT_EQ(
        printedBy([&] { upper = std::make_unique<Model>(embedded("ship.GLB", glb), SideFiles::none()); }),
        "");
    // Upper-case GLB parses without printing anything.
    EXPECT_TRUE(upper->parsed);
    const std::string mixedOut =
        printedBy([&] { mixed = std::make_unique<Model>(embedded("ship.Glb", glb), SideFiles::none()); });
    // ship.Glb is parsed as text, so the binary bytes fail JSON parsing, and the output begins
    // with Err: and holds the failure line.
    EXPECT_FALSE(mixed->parsed);
    EXPECT_EQ(mixedOut.rfind("Err: ", 0), 0u) << mixedOut;
    EXPECT_NE(mixedOut.find("\nFailed to parse glTF\n"), std::string::npos) << mixedOut;

    const std::string noneOut =
        printedBy([&] { none = std::make_unique<Model>(embedded("ship", glb), SideFiles::none()); });
    // With no extension nothing is parsed, yet the bytes are still kept on the model.
    EXPECT_EQ(noneOut, "Expected a file extension in name ship\n");
    EXPECT_FALSE(none->parsed);
    EXPECT_TRUE(none->gltf.meshes.empty());
    EXPECT_EQ(none->bytes->bytes, glb);
}

TEST(Model, TextGltfIsWrittenAsASelfContainedGlb) {
    const Model source(Json({{"filename", "gltf/BoxTextured/glTF/BoxTextured.gltf"}}),
                       SideFiles(BEATLINE_TESTDATA_DIR));
    // Recording a text glTF writes its external files into the record.
    const std::vector<uint8_t> record = test::recordOf(source);

    // Read back where neither the .bin nor the .png can be found.
    test::TempDir elsewhere;
    std::unique_ptr<Model> read;
    {
        InFolder in(elsewhere.path());
        PackageIn stream(record);
        EXPECT_EQ(printedBy([&] { read = std::make_unique<Model>(stream); }), "");
        EXPECT_EQ(stream.remaining(), 0u);
    }
    // The record's name gains .glb, so reading it back chooses binary parsing.
    EXPECT_EQ(read->name, "gltf/BoxTextured/glTF/BoxTextured.gltf.glb");
    ASSERT_GE(read->bytes->length(), 4u);
    // A GLB begins with the four bytes glTF.
    EXPECT_EQ(text(std::vector<uint8_t>(read->bytes->bytes.begin(), read->bytes->bytes.begin() + 4)), "glTF");
    expectBoxTextured(*read);
    EXPECT_EQ(read->gltf.images[0].image, source.gltf.images[0].image);
    // The image now points to a buffer view inside the GLB, not to a uri.
    EXPECT_EQ(read->gltf.images[0].uri, "");
    EXPECT_EQ(read->gltf.images[0].mimeType, "image/png");
    // The PNG is stored as it was, not encoded again.
    const tinygltf::BufferView& view = read->gltf.bufferViews[size_t(read->gltf.images[0].bufferView)];
    const std::vector<uint8_t> png = gltfFile("BoxTextured/glTF/CesiumLogoFlat.png");
    ASSERT_EQ(view.byteLength, png.size());
    EXPECT_TRUE(
        std::equal(png.begin(), png.end(), read->gltf.buffers[0].data.begin() + long(view.byteOffset)));

    // Written again, a GLB keeps its name and bytes.
    EXPECT_EQ(test::recordOf(*read), record);
}

TEST(Model, SeveralBuffersMergeIntoTheBinaryChunkWithTheSameData) {
    const Model source(Json({{"filename", "gltf/SimpleSkin/glTF/SimpleSkin.gltf"}}),
                       SideFiles(BEATLINE_TESTDATA_DIR));
    ASSERT_TRUE(source.parsed) << source.parse_errors;
    ASSERT_EQ(source.gltf.buffers.size(), 4u);
    const std::vector<uint8_t> record = test::recordOf(source);
    PackageIn in(record);
    const Model glb(in);
    ASSERT_TRUE(glb.parsed) << glb.parse_errors;
    ASSERT_EQ(glb.gltf.buffers.size(), 1u);
    // Views keep their number and order; only their buffer and offset change.
    ASSERT_EQ(glb.gltf.bufferViews.size(), source.gltf.bufferViews.size());
    for (size_t i = 0; i < glb.gltf.bufferViews.size(); ++i) {
        const tinygltf::BufferView& before = source.gltf.bufferViews[i];
        const tinygltf::BufferView& after = glb.gltf.bufferViews[i];
        // Each view moves to a 4-byte-aligned offset in the single buffer, and its bytes are
        // copied unchanged.
        EXPECT_EQ(after.byteOffset % 4, 0u);
        ASSERT_EQ(after.byteLength, before.byteLength);
        const auto& from = source.gltf.buffers[size_t(before.buffer)].data;
        const auto& to = glb.gltf.buffers[0].data;
        EXPECT_TRUE(std::equal(from.begin() + long(before.byteOffset),
                               from.begin() + long(before.byteOffset + before.byteLength),
                               to.begin() + long(after.byteOffset)))
            << "buffer view " << i;
    }
    EXPECT_EQ(glb.gltf.accessors.size(), source.gltf.accessors.size());
    EXPECT_EQ(glb.gltf.skins.size(), 1u);
    EXPECT_EQ(glb.gltf.animations.size(), 1u);
}

TEST(Model, JsonFormEmbedsOrWritesTheSideFile) {
    const std::vector<uint8_t> glb = gltfFile("Box/glTF-Binary/Box.glb");
    const Model model(embedded("resources/box.glb", glb), SideFiles::none());
    const Json inline_ = model.toJson(nullptr);
    // Without SideFiles the bytes stay inline, giving back exactly the JSON the model was built
    // from.
    EXPECT_EQ(inline_, embedded("resources/box.glb", glb));
    EXPECT_EQ(Model(Json::parse(inline_.dump()), SideFiles::none()).bytes->bytes, glb);

    test::TempDir project;
    const SideFiles files(project.path());
    const Json external = model.toJson(&files);
    // With SideFiles the bytes are written to filename under the project, and the JSON keeps only
    // the name.
    EXPECT_EQ(external, Json({{"filename", "resources/box.glb"}}));
    EXPECT_EQ(readFileBytes(project / "resources/box.glb"), glb);
    const Model back(external, files);
    EXPECT_TRUE(back.parsed);
    // Read back from the side file, the model records the same bytes as the original.
    EXPECT_EQ(test::recordOf(back), test::recordOf(model));
}

TEST(Model, DamagedFilesAreReportedNeverFatal) {
    // Every truncation of a GLB, through the package path.
    const std::vector<uint8_t> glb = gltfFile("Box/glTF-Binary/Box.glb");
    std::string out;
    // Every prefix of Box.glb, from 0 bytes to one short of the whole, each wrapped as a package
    // record.
    for (size_t length = 0; length < glb.size(); ++length) {
        const std::vector<uint8_t> record =
            packageRecord("box.glb", std::vector<uint8_t>(glb.begin(), glb.begin() + long(length)));
        PackageIn in(record);
        std::unique_ptr<Model> model;
        out = printedBy([&] { model = std::make_unique<Model>(in); });
        EXPECT_FALSE(model->parsed) << length;
        EXPECT_TRUE(model->gltf.meshes.empty()) << length;
        // Whatever the cut, the output begins with an Err: line and ends with the failure line.
        EXPECT_EQ(out.rfind("Err: ", 0), 0u) << out;
        ASSERT_GE(out.size(), 21u);
        EXPECT_EQ(out.substr(out.size() - 21), "Failed to parse glTF\n") << out;
    }

    // Text cases: JSON cut off mid-array, text that is not JSON, an empty file, a document without
    // asset, and a top-level array.
    for (const char* document : {"{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [", "not json at all", "",
                                 "{\"nodes\": []}", "[1, 2, 3]"}) {
        std::unique_ptr<Model> model;
        out = printedBy([&] {
            model = std::make_unique<Model>(embedded("bad.gltf", bytesOf(document)), SideFiles::none());
        });
        EXPECT_FALSE(model->parsed) << document;
        EXPECT_EQ(out.rfind("Err: ", 0), 0u) << document << ": " << out;
        ASSERT_GE(out.size(), 21u);
        EXPECT_EQ(out.substr(out.size() - 21), "Failed to parse glTF\n") << out;
    }
}

TEST(Model, DeeplyNestedJsonIsRefusedBeforeItIsWalked) {
    // 200000 nested arrays in a node's extras; the model is refused and its error mentions
    // nesting.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string document = R"({"asset": {"version": "2.0"}, "nodes": [{"extras": )" + deep + "}]}";
    for (const char* name : {"deep.gltf", "deep.glb"}) {
        std::vector<uint8_t> bytes = bytesOf(document);
        if (std::string(name) == "deep.glb") {
            // A GLB of that JSON chunk alone.
            while (bytes.size() % 4 != 0)
                bytes.push_back(' ');
            // The 12-byte header is the magic glTF, version 2 and then the total length; put32
            // writes little-endian, the GLB byte order.
            std::vector<uint8_t> glb = {'g', 'l', 'T', 'F', 2, 0, 0, 0};
            const auto put32 = [&](uint32_t v) {
                for (int i = 0; i < 4; ++i)
                    glb.push_back(uint8_t(v >> (8 * i)));
            };
            // The total length counts the 12-byte header, the 8-byte chunk header and the chunk,
            // hence 20 plus the chunk's size; the chunk's length and type follow.
            put32(uint32_t(20 + bytes.size()));
            put32(uint32_t(bytes.size()));
            put32(0x4E4F534A);
            glb.insert(glb.end(), bytes.begin(), bytes.end());
            bytes = glb;
        }
        std::unique_ptr<Model> model;
        printedBy([&] { model = std::make_unique<Model>(embedded(name, bytes), SideFiles::none()); });
        EXPECT_FALSE(model->parsed) << name;
        EXPECT_NE(model->parse_errors.find("nested"), std::string::npos)
            << name << ": " << model->parse_errors;
    }
}

TEST(Model, WarningsComeFirstAndDoNotFailTheParse) {
    // An image file that is missing costs the image, not the model.
    const std::string document = R"({"asset": {"version": "2.0"}, "images": [{"uri": "missing.png"}]})";
    test::TempDir project;
    std::unique_ptr<Model> model;
    const std::string out = printedBy([&] {
        model = std::make_unique<Model>(embedded("m.gltf", bytesOf(document)), SideFiles(project.path()));
    });
    EXPECT_TRUE(model->parsed) << model->parse_errors;
    // Warnings come first in the output with a Warn: prefix, and no failure line follows.
    EXPECT_EQ(out.rfind("Warn: ", 0), 0u) << out;
    EXPECT_EQ(out.find("Failed to parse glTF"), std::string::npos) << out;
    ASSERT_EQ(model->gltf.images.size(), 1u);
    // The image is kept with no pixels.
    EXPECT_TRUE(model->gltf.images[0].image.empty());
}

// A GLB whose JPEG has a Huffman table counting more codes than a table holds: the model
// loads, that image keeps no pixels (its material draws white), and one line names both.
TEST(Model, AModelImageThatDoesNotDecodeIsLeftOutWithOneLine) {
    const std::vector<uint8_t> glb = readFileBytes(test::testdata("hostile/gltf-jpeg-huffman-crash.glb"));
    const test::LogCapture log;
    const Model model(embedded("resources/crafted.glb", glb), SideFiles::none());
    EXPECT_TRUE(model.parsed) << model.parse_errors;
    EXPECT_EQ(model.gltf.meshes.size(), 10u);
    ASSERT_EQ(model.gltf.images.size(), 1u);
    EXPECT_TRUE(model.gltf.images[0].image.empty());
    const std::vector<std::string> lines = log.texts();
    ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
    // The one line names the model, the image index and its uri, then gives the decoder's reason
    // in parentheses.
    EXPECT_EQ(
        lines[0].rfind("Model \"resources/crafted.glb\": image[0] \"l.jpg\": the image does not decode (", 0),
        0u)
        << lines[0];
    EXPECT_TRUE(lines[0].ends_with("; drawn without it")) << lines[0];
}

// An editor reads its project again after every edit: a model whose files did not change
// is taken as parsed before, with its images counted against the pixel budget as then.
TEST(Model, AModelReadAgainFromUnchangedFilesIsTheSame) {
    test::TempDir project;
    fs::create_directories(project / "resources");
    fs::copy(test::testdata("gltf/BoxTextured/glTF"), project / "resources/box");
    const auto memo = std::make_shared<SideFileMemo>(std::chrono::nanoseconds(0));
    const Json value = {{"filename", "resources/box/BoxTextured.gltf"}};
    const auto read = [&](PixelBudget& budget) {
        // Each read runs under a PixelBudgetScope, so its image pixels are charged to the budget
        // passed in.
        const PixelBudgetScope scope(budget);
        return std::make_unique<Model>(value, SideFiles(project.path(), memo));
    };
    PixelBudget first, second;
    const std::unique_ptr<Model> made = read(first);
    const std::unique_ptr<Model> again = read(second);
    expectBoxTextured(*again);
    // The second read gives an equal document and bytes and charges its fresh budget as much as
    // the first read did.
    EXPECT_TRUE(again->gltf == made->gltf);
    EXPECT_EQ(again->bytes->bytes, made->bytes->bytes);
    EXPECT_LT(first.bytes_left, kPixelBudgetBytes);
    EXPECT_EQ(second.bytes_left, first.bytes_left);

    // With too little of the budget left its image is left out, as on a first read.
    PixelBudget nearlySpent{1024};
    const test::LogCapture log;
    EXPECT_TRUE(read(nearlySpent)->gltf.images[0].image.empty());
    EXPECT_EQ(log.texts().size(), 2u)
        << testing::PrintToString(log.texts()); // the budget's line and the model's

    // A changed buffer file is read again.
    std::vector<uint8_t> buffer = readFileBytes(project / "resources/box/BoxTextured0.bin");
    // Halving the .bin leaves the accessors pointing past its end, so a fresh read fails; the memo
    // did not return the earlier parse.
    buffer.resize(buffer.size() / 2);
    writeWholeFile((project / "resources/box/BoxTextured0.bin").string(), buffer.data(), buffer.size());
    PixelBudget third;
    EXPECT_FALSE(read(third)->parsed);
}

// Model images come from the texture decoders as 8-bit RGBA with straight alpha, whatever
// their encoding; what cannot be used says why.
TEST(Model, ModelImagesDecodeToStraightRgba) {
    const auto decode = [](const std::string& file) {
        const std::vector<uint8_t> bytes = readFileBytes(test::testdata(file));
        return decodeModelImage("image[0] \"test\"", bytes.data(), bytes.size());
    };
    const ModelImagePixels present = decode("images/Minduka_Present_Blue_Pack.png");
    ASSERT_EQ(present.problem, "");
    ASSERT_EQ(present.rgba.size(), 128u * 128u * 4u);
    const auto pixel = [&](const ModelImagePixels& image, int x, int y) {
        // Rows follow one another, four bytes per pixel.
        const size_t at = (size_t(y) * size_t(image.width) + size_t(x)) * 4;
        return std::vector<int>(image.rgba.begin() + long(at), image.rgba.begin() + long(at) + 4);
    };
    // Alpha 49 comes with colour 198 that is not scaled by it, the straight alpha the test name
    // describes.
    EXPECT_EQ(pixel(present, 42, 2), (std::vector<int>{198, 198, 198, 49}));
    const ModelImagePixels checker = decode("images/checker_bilevel.png"); // 1-bit grey
    ASSERT_EQ(checker.width, 10);
    // A white pixel of the 1-bit grey image becomes 255 in all four channels.
    EXPECT_EQ(pixel(checker, 0, 0), (std::vector<int>{255, 255, 255, 255}));
    const ModelImagePixels photo = decode("images/grace_hopper.jpg");
    EXPECT_EQ(photo.width, 512);
    EXPECT_EQ(photo.height, 600);

    // Only a header; the decoder reports the size in the expected text without needing any pixel
    // data.
    const uint8_t huge[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13,
                            'I',  'H', 'D', 'R', 0,    1,    0,    0,    0, 0, 0, 1};
    EXPECT_EQ(decodeModelImage("image[1] \"huge\"", huge, sizeof(huge)).problem,
              "65536 x 1 is outside 1 to 16384 per side");
    // Dropping the first byte breaks the signature, so no decoder recognises the data.
    EXPECT_EQ(decodeModelImage("image[2] \"text\"", huge + 1, sizeof(huge) - 1).problem,
              "not an image format that can be decoded");
    EXPECT_EQ(decode("hostile/jpeg-huffman-crash.jpg").problem.rfind("the image does not decode (", 0), 0u);
}

TEST(Model, ExternalFilesOutsideTheModelsFolderAreRefusedUnread) {
    test::TempDir root;
    fs::create_directories(root / "project/resources/sub");
    const std::vector<uint8_t> bin = gltfFile("Box/glTF/Box0.bin");
    writeWholeFile((root / "secret.bin").string(), bin.data(), bin.size());
    writeWholeFile((root / "project/secret.bin").string(), bin.data(), bin.size());
    writeWholeFile((root / "project/resources/sub/box.bin").string(), bin.data(), bin.size());
    // An absolute path to a file outside the project.
    const std::string absolute = (root / "secret.bin").string();

    const auto withBuffer = [&](const std::string& uri) {
        Json document = Json::parse(text(gltfFile("Box/glTF/Box.gltf")));
        document["buffers"][0]["uri"] = uri;
        return bytesOf(document.dump());
    };
    const SideFiles files(root / "project");
    // Each URI reaches outside the folder the model's files are resolved in, by parent steps, an
    // absolute path, a percent-encoded separator, a file URI, a drive-relative path or a
    // backslash; each is refused before anything is read.
    for (const std::string& uri :
         {std::string("../secret.bin"), std::string("sub/../../secret.bin"), absolute,
          std::string("..%2Fsecret.bin"), std::string("file://") + absolute, std::string("C:secret.bin"),
          std::string("..\\secret.bin")}) {
        std::unique_ptr<Model> model;
        const std::string out =
            printedBy([&] { model = std::make_unique<Model>(embedded("m.gltf", withBuffer(uri)), files); });
        EXPECT_FALSE(model->parsed) << uri;
        EXPECT_NE(model->parse_errors.find("Refusing external file"), std::string::npos)
            << uri << ": " << model->parse_errors;
        EXPECT_NE(out.find("Failed to parse glTF"), std::string::npos) << out;
    }
    // A relative path that stays inside resolves under project/resources and parses.
    const Model inside(embedded("m.gltf", withBuffer("sub/box.bin")), files);
    EXPECT_TRUE(inside.parsed) << inside.parse_errors;

    // Images too.
    fs::copy_file(test::testdata("gltf/BoxTextured/glTF/BoxTextured0.bin"),
                  root / "project/resources/BoxTextured0.bin");
    // The logo lies in project, one level above resources, so "../logo.png" is refused like the
    // buffers.
    fs::copy_file(test::testdata("gltf/BoxTextured/glTF/CesiumLogoFlat.png"), root / "project/logo.png");
    Json document = Json::parse(text(gltfFile("BoxTextured/glTF/BoxTextured.gltf")));
    document["images"][0]["uri"] = "../logo.png";
    std::unique_ptr<Model> image;
    printedBy([&] { image = std::make_unique<Model>(embedded("m.gltf", bytesOf(document.dump())), files); });
    EXPECT_FALSE(image->parsed);
    EXPECT_NE(image->parse_errors.find("Refusing external file"), std::string::npos) << image->parse_errors;
}

TEST(Model, NodeTreesThatCannotBeWalkedAreRefused) {
    const char* const asset = R"("asset": {"version": "2.0"}, "scene": 0, )";
    struct Case {
        const char* body;
        const char* problem;
    };
    // Cases: a two-node cycle, a node that is its own child, a missing child, a child with two
    // parents, a scene naming a missing node, a node naming a missing mesh, and a missing default
    // scene.
    const Case cases[] = {
        {R"("scenes": [{"nodes": [0]}], "nodes": [{"children": [1]}, {"children": [0]}])",
         "is its own ancestor"},
        {R"("scenes": [{"nodes": [0]}], "nodes": [{"children": [0]}])", "is its own ancestor"},
        {R"("scenes": [{"nodes": [0]}], "nodes": [{"children": [3]}])",
         "names child 3, which does not exist"},
        {R"("scenes": [{"nodes": [0]}], "nodes": [{"children": [2]}, {"children": [2]}, {}])",
         "node 2 has more than one parent"},
        {R"("scenes": [{"nodes": [5]}], "nodes": [{}])", "scene 0 names node 5"},
        {R"("scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}])", "node 0 names mesh 0"},
        {R"("scenes": [], "nodes": [])", "default scene 0"},
    };
    for (const Case& c : cases) {
        const std::string document = "{" + std::string(asset) + c.body + "}";
        std::unique_ptr<Model> model;
        const std::string out = printedBy([&] {
            model = std::make_unique<Model>(embedded("m.gltf", bytesOf(document)), SideFiles::none());
        });
        EXPECT_FALSE(model->parsed) << c.body;
        // A refused tree leaves no nodes at all, so no later walk sees them.
        EXPECT_TRUE(model->gltf.nodes.empty()) << c.body;
        EXPECT_NE(model->parse_errors.find(c.problem), std::string::npos)
            << c.body << ": " << model->parse_errors;
        EXPECT_NE(out.find("Failed to parse glTF"), std::string::npos) << out;
    }
    // Two roots, and node 0 with two children, make a valid forest.
    const std::string good = "{" + std::string(asset) +
                             R"("scenes": [{"nodes": [0, 3]}], "nodes": [{"children": [1, 2]}, {}, {}, {}]})";
    const Model forest(embedded("m.gltf", bytesOf(good)), SideFiles::none());
    EXPECT_TRUE(forest.parsed) << forest.parse_errors;
}

TEST(Model, PrimitiveChecksFindDataOutsideItsBuffer) {
    const Model box(embedded("box.glb", gltfFile("Box/glTF-Binary/Box.glb")), SideFiles::none());
    ASSERT_TRUE(box.parsed);
    const tinygltf::Primitive& primitive = box.gltf.meshes[0].primitives[0];
    // nullopt means the check found nothing wrong.
    EXPECT_EQ(checkPrimitive(box.gltf, primitive), std::nullopt);
    const int position = primitive.attributes.at("POSITION");
    const int normal = primitive.attributes.at("NORMAL");

    struct Case {
        const char* name;
        std::function<void(tinygltf::Model&, tinygltf::Primitive&)> damage;
        const char* problem;
    };
    const Case cases[] = {
        {"one vertex too many",
         [&](tinygltf::Model& d, tinygltf::Primitive&) { d.accessors[size_t(position)].count += 1; },
         "POSITION: 25 elements"},
        {"huge count",
         [&](tinygltf::Model& d, tinygltf::Primitive&) { d.accessors[size_t(normal)].count = SIZE_MAX; },
         "NORMAL"},
        {"view past its buffer",
         [&](tinygltf::Model& d, tinygltf::Primitive&) {
             // An offset near SIZE_MAX puts the view past the end of any buffer, and adding its
             // length would wrap around.
             d.bufferViews[size_t(d.accessors[size_t(position)].bufferView)].byteOffset = SIZE_MAX - 4;
         },
         "lies outside its buffer"},
        {"missing accessor", [](tinygltf::Model&, tinygltf::Primitive& p) { p.attributes["NORMAL"] = 99; },
         "NORMAL names accessor 99"},
        {"scalar position",
         [&](tinygltf::Model& d, tinygltf::Primitive&) {
             d.accessors[size_t(position)].type = TINYGLTF_TYPE_SCALAR;
         },
         "POSITION is not a VEC2, VEC3 or VEC4"},
        {"float joints",
         [&](tinygltf::Model&, tinygltf::Primitive& p) { p.attributes["JOINTS_0"] = position; },
         "JOINTS_0 holds floats"},
        {"stride too large",
         [&](tinygltf::Model& d, tinygltf::Primitive&) {
             d.bufferViews[size_t(d.accessors[size_t(position)].bufferView)].byteStride = 1024;
         },
         "above 252"},
        {"index beyond the vertices",
         [&](tinygltf::Model& d, tinygltf::Primitive& p) {
             const tinygltf::Accessor& indices = d.accessors[size_t(p.indices)];
             const tinygltf::BufferView& view = d.bufferViews[size_t(indices.bufferView)];
             // Sets the first byte of the first index to 24, one past the last of the 24 vertices.
             d.buffers[size_t(view.buffer)].data[view.byteOffset + indices.byteOffset] = 24; // 24 vertices
         },
         "index 24 is beyond the 24 vertices"},
        {"float indices",
         [&](tinygltf::Model& d, tinygltf::Primitive& p) {
             d.accessors[size_t(p.indices)].componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
         },
         "indices are not unsigned"},
        {"too many vertices drawn without indices",
         [&](tinygltf::Model& d, tinygltf::Primitive& p) {
             // Without indices the vertex count comes from the attributes; a COLOR_0 copy of
             // NORMAL with 100 elements disagrees with the 24 the others hold.
             p.indices = -1;
             p.attributes["COLOR_0"] = int(d.accessors.size());
             tinygltf::Accessor colours = d.accessors[size_t(normal)];
             colours.count = 100;
             d.accessors.push_back(colours);
         },
         "draws 100 vertices where its attributes hold 24"},
        {"unknown mode", [](tinygltf::Model&, tinygltf::Primitive& p) { p.mode = 9; }, "draw mode 9"},
    };
    // Passing 12 for POSITION, three 4-byte floats, finds no problem, while 13 does.
    EXPECT_EQ(checkAccessorData(box.gltf, position, 12), std::nullopt);
    EXPECT_NE(checkAccessorData(box.gltf, position, 13),
              std::nullopt); // the last element would end past the view
    EXPECT_EQ(checkAccessorData(box.gltf, 99, 4), "accessor 99 does not exist");
    for (const Case& c : cases) {
        // Each case damages its own copy of the document, so the cases do not affect one another.
        tinygltf::Model document = box.gltf;
        tinygltf::Primitive& damaged = document.meshes[0].primitives[0];
        c.damage(document, damaged);
        // An empty result becomes "(none)", so a problem that was not found still prints a
        // readable message.
        const std::string problem = checkPrimitive(document, damaged).value_or("(none)");
        EXPECT_NE(problem.find(c.problem), std::string::npos) << c.name << ": \"" << problem << "\"";
    }
}

} // namespace
