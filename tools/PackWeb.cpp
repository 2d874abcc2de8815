/*
 * Builds the browser forms of a pack: a folder holding the web player's three files plus the
 * package, or one HTML page with the script inlined and the module and package base64-encoded
 * inside it. Both read the player's files from `playerDir` through playerFile, which refuses a
 * missing file with a hint on how to build it. Every file written goes through replaceFile, so an
 * existing output is only ever replaced by a whole new one. writeWebFolder checks the target
 * folder before it writes anything, while singleFilePage only edits the player page's text at two
 * marked places.
 */
#include "tools/PackWeb.h"

#include "content/Base64.h"
#include "content/ContentError.h"
#include "content/WholeFile.h"

namespace beatline::tool {

namespace {

// writeWebFolder reads and writes the player files in this order; kWebPackage is kept apart
// because its bytes come from the pack, not from the player's folder.
constexpr const char* kPlayerFiles[] = {kWebPage, kWebScript, kWebModule};

std::vector<uint8_t> playerFile(const std::filesystem::path& playerDir, const char* name) {
    const std::filesystem::path path = playerDir / name;
    if (!std::filesystem::is_regular_file(path))
        throw ContentError("The web player is not built: " + path.string() +
                           " is missing (make web, or --player names the web player's folder)");
    return readFileBytes(path);
}

// Next to the target first, so a failed write never destroys an earlier output.
void replaceFile(const std::filesystem::path& path, const void* data, size_t size) {
    // For example, index.html is first written as index.html.partial and then renamed over
    // index.html; on any failure the partial file is removed and the same error passes on.
    const std::filesystem::path partial = path.string() + ".partial";
    try {
        writeWholeFile(partial.string(), data, size);
        std::filesystem::rename(partial, path);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw;
    }
}

// These are the names a pack may overwrite: the three player files and the package, matched on the
// bare file name. Any other entry, including a subfolder, makes writeWebFolder refuse the folder.
bool ownFile(const std::filesystem::path& name) {
    if (name == kWebPackage) return true;
    for (const char* file : kPlayerFiles)
        if (name == file) return true;
    return false;
}

// Only the first occurrence is replaced. A page without the marker stops the pack rather than
// yielding a page that cannot find its production.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos)
        throw ContentError("The web player's " + std::string(kWebPage) + " has no place for \"" + from +
                           "\"; rebuild it (make web)");
    text.replace(at, from.size(), to);
}

} // namespace

void writeWebFolder(const std::filesystem::path& output, const std::filesystem::path& playerDir,
                    const std::vector<uint8_t>& package) {
    // Both checks run before create_directories, so a folder that is refused is left as it was.
    if (std::filesystem::exists(output) && !std::filesystem::is_directory(output))
        throw ContentError(output.string() + " is a file; pack --web -o needs a folder");
    if (std::filesystem::is_directory(output))
        for (const auto& entry : std::filesystem::directory_iterator(output))
            if (!ownFile(entry.path().filename()))
                throw ContentError("Refusing to write into " + output.string() + ": it holds " +
                                   entry.path().filename().string() +
                                   ", which is not a web pack's; give a new or empty folder");
    // All player files are read before the folder is made, so a missing one fails without creating
    // any output.
    std::vector<std::vector<uint8_t>> files;
    for (const char* name : kPlayerFiles)
        files.push_back(playerFile(playerDir, name));
    std::filesystem::create_directories(output);
    for (size_t i = 0; i < files.size(); ++i)
        replaceFile(output / kPlayerFiles[i], files[i].data(), files[i].size());
    replaceFile(output / kWebPackage, package.data(), package.size());
}

std::string singleFilePage(const std::filesystem::path& playerDir, const std::vector<uint8_t>& package) {
    const std::vector<uint8_t> page = playerFile(playerDir, kWebPage);
    const std::vector<uint8_t> script = playerFile(playerDir, kWebScript);
    const std::vector<uint8_t> module = playerFile(playerDir, kWebModule);
    std::string text(page.begin(), page.end());
    // The page's glue finds the module and the package in these two elements.
    replaceOnce(text, "<!-- production -->",
                "<script id=\"beatline-wasm\" type=\"application/octet-stream\">" + encodeBase64(module) +
                    "</script>\n<script id=\"beatline-package\" type=\"application/octet-stream\">" +
                    encodeBase64(package) + "</script>");
    // Inline, a "</script" inside the script would end it early; "<\/script" reads the same.
    std::string inlineScript(script.begin(), script.end());
    // Each hit turns "</script" into "<\/script", which no longer matches, so searching again from
    // `at` moves on to the next occurrence.
    for (size_t at = inlineScript.find("</script"); at != std::string::npos;
         at = inlineScript.find("</script", at))
        inlineScript.replace(at, 2, "<\\/");
    replaceOnce(text, "<script src=\"" + std::string(kWebScript) + "\"></script>",
                "<script>\n" + inlineScript + "\n</script>");
    return text;
}

void writeSingleFilePage(const std::filesystem::path& output, const std::filesystem::path& playerDir,
                         const std::vector<uint8_t>& package) {
    const std::string page = singleFilePage(playerDir, package);
    replaceFile(output, page.data(), page.size());
}

} // namespace beatline::tool
