/*
 * Tests the two ways a package is shipped with the web player. `singleFilePage` must return one
 * page that carries the module and the package as base64 text in script elements found by id, with
 * the player's script written inline. `writeWebFolder` must write the player's files and the
 * package into a folder. Each test builds its own `FakeWebPlayer` folder for these calls to read.
 * Refusals arrive as `ContentError`, whose messages the tests match, and must leave the disk as it
 * was.
 */
#include "tools/PackWeb.h"

#include "content/Base64.h"
#include "content/ContentError.h"
#include "content/WholeFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace beatline;
using namespace beatline::tool;

namespace {

// A web player's folder with the real page and a stand-in script and module; the script
// holds a "</script" that would end an inline script early.
struct FakeWebPlayer {
    test::TempDir dir;
    std::vector<uint8_t> module = {0x00, 0x61, 0x73, 0x6d, 0xff, 0x10};
    FakeWebPlayer() {
        // The page is copied from the source tree because the first test checks where the carried
        // elements fall relative to that page's own "use strict" script.
        std::filesystem::copy_file(std::filesystem::path(BEATLINE_SOURCE_DIR) / "web" / "index.html",
                                   dir / kWebPage);
        // The "</script>" inside a string literal tests that inlining does not let the script's
        // text close its element early.
        const std::string script = "var Module; var text = \"</script>\";\n";
        writeWholeFile((dir / kWebScript).string(), script.data(), script.size());
        writeWholeFile((dir / kWebModule).string(), module.data(), module.size());
    }
};

const std::vector<uint8_t> kPackage = {'B', 'L', 0, 1, 2, 3, 250};

std::string elementText(const std::string& page, const std::string& id) {
    std::smatch match;
    // Captures the body of the script element with this id up to the first '<', so a body
    // containing '<' does not match; with no match the function returns an empty string.
    const std::regex element("<script id=\"" + id + "\"[^>]*>([^<]*)</script>");
    if (!std::regex_search(page, match, element)) return {};
    return match[1];
}

} // namespace

TEST(PackWeb, OnePageCarriesTheModuleThePackageAndTheScriptInline) {
    const FakeWebPlayer player;
    const std::string page = singleFilePage(player.dir.path(), kPackage);
    EXPECT_EQ(decodeBase64(elementText(page, "beatline-wasm")), player.module);
    EXPECT_EQ(decodeBase64(elementText(page, "beatline-package")), kPackage);
    // The inline page must no longer load the player's script from its own file.
    EXPECT_EQ(page.find("src=\"beatline-web-player.js\""), std::string::npos);
    // The inlined script must have its "</script" rewritten as "<\/script".
    EXPECT_NE(page.find("var text = \"<\\/script>\";"), std::string::npos);
    // The carried elements come before the page's script that looks for them.
    EXPECT_LT(page.find("id=\"beatline-package\""), page.find("\"use strict\""));
}

TEST(PackWeb, AFolderIsWrittenAndRewrittenButNeverOneHoldingOtherFiles) {
    const FakeWebPlayer player;
    const test::TempDir out;
    const std::filesystem::path site = out / "site";
    // `site` does not exist beforehand, so this call must create it.
    writeWebFolder(site, player.dir.path(), kPackage);
    EXPECT_EQ(readFileBytes(site / kWebPackage), kPackage);
    EXPECT_EQ(readFileBytes(site / kWebModule), player.module);
    EXPECT_TRUE(std::filesystem::is_regular_file(site / kWebPage));

    const std::vector<uint8_t> newer = {9, 9};
    // The second call writes into a folder the first call filled, which is allowed.
    writeWebFolder(site, player.dir.path(), newer); // an earlier pack is replaced
    EXPECT_EQ(readFileBytes(site / kWebPackage), newer);
}

TEST(PackWeb, RefusesAFolderWithOtherFilesAndAMissingPlayerLeavingThemAsTheyWere) {
    const FakeWebPlayer player;
    const test::TempDir out;
    std::filesystem::create_directories(out / "mine");
    const std::string notes = "my notes";
    writeWholeFile((out / "mine" / "notes.txt").string(), notes.data(), notes.size());
    try {
        writeWebFolder(out / "mine", player.dir.path(), kPackage);
        FAIL() << "wrote into a folder holding other files";
    } catch (const ContentError& error) {
        // The refusal names the file that blocks the write.
        EXPECT_NE(std::string(error.what()).find("notes.txt"), std::string::npos) << error.what();
    }
    // The refusal comes before any write: no package appears and the notes keep their text.
    EXPECT_FALSE(std::filesystem::exists(out / "mine" / kWebPackage));
    EXPECT_EQ(readWholeFile((out / "mine" / "notes.txt").string()), notes);

    // Without the module the player folder is incomplete, so packing must fail.
    std::filesystem::remove(player.dir / kWebModule);
    try {
        writeWebFolder(out / "site", player.dir.path(), kPackage);
        FAIL() << "packed without the player's module";
    } catch (const ContentError& error) {
        // The message points to "make web".
        EXPECT_NE(std::string(error.what()).find("make web"), std::string::npos) << error.what();
    }
    // A failed pack must not leave behind even the empty target folder.
    EXPECT_FALSE(std::filesystem::exists(out / "site"));
}
