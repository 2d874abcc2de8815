/*
 * Turns package names into paths under a root, records each path handed out, and reads or writes
 * side files on disk or in memory. While rememberedValue runs a making function, pathOf notes each
 * path into reading_, so the memo learns every file the value came from; nested makings pass their
 * lists outward.
 */
#include "content/SideFiles.h"

#include "content/ContentError.h"
#include "content/Latin1.h"
#include "content/Log.h"
#include "content/SideFileMemo.h"
#include "content/WholeFile.h"

namespace beatline {

// Its root is empty and it has no memo, so read throws "File not found" and remembered makes anew
// each time.
const SideFiles& SideFiles::none() {
    static const SideFiles store{std::filesystem::path()};
    return store;
}

std::filesystem::path SideFiles::pathOf(const std::string& name) const {
    const std::filesystem::path relative(latin1ToUtf8(name));
    if (name.empty() || relative.has_root_path() || relative.has_root_name())
        throw ContentError("Refusing side file name \"" + name + "\": it must be a relative path");
    // Every component is tested, so "a/../b" is refused although it stays inside the folder.
    for (const auto& part : relative)
        if (part == "..")
            throw ContentError("Refusing side file name \"" + name + "\": it leaves the project folder");
    const std::filesystem::path path = root_ / relative;
    // The normal form is recorded, so "a/./b" and "a/b" count as one path.
    given_.insert(path.lexically_normal());
    if (reading_) reading_->push_back(path.lexically_normal());
    return path;
}

std::shared_ptr<const void>
SideFiles::rememberedValue(const std::string& kind, const std::string& name,
                           const std::function<std::shared_ptr<const void>()>& make,
                           const std::function<bool(const void*)>& reusable) const {
    // An in-memory store never uses the memo; without a memo the value is made on each call.
    if (!memo_ || memory_) return make();
    const std::filesystem::path file = pathOf(name).lexically_normal();
    // The type name and the normal path, joined by a newline, keep two types made from one file
    // apart.
    const std::string key = kind + '\n' + file.string();
    if (const std::optional<SideFileMemo::Value> kept = memo_->find(key);
        kept && reusable(kept->value.get())) {
        // A reused value still counts its files as given and as read by any enclosing making.
        given_.insert(kept->files.begin(), kept->files.end());
        if (reading_) reading_->insert(reading_->end(), kept->files.begin(), kept->files.end());
        return kept->value;
    }
    // Taken before making, so a file changed during making counts as unsettled.
    const int64_t started = systemNanoseconds();
    std::vector<std::filesystem::path> read{file};
    std::vector<std::filesystem::path>* const outer = reading_;
    reading_ = &read;
    std::shared_ptr<const void> value;
    try {
        value = make();
    } catch (...) {
        reading_ = outer;
        throw;
    }
    reading_ = outer;
    if (outer) outer->insert(outer->end(), read.begin(), read.end());
    memo_->keep(key, {value, std::move(read)}, started);
    return value;
}

SideFiles SideFiles::inMemory(std::map<std::string, std::vector<uint8_t>> files) {
    SideFiles store{std::filesystem::path()};
    store.memory_ = std::make_shared<const std::map<std::string, std::vector<uint8_t>>>(std::move(files));
    return store;
}

std::vector<uint8_t> SideFiles::read(const std::string& name) const {
    if (memory_) {
        // The name is checked and recorded as for a folder, though the map is searched by the raw
        // name.
        pathOf(name);
        const auto it = memory_->find(name);
        if (it == memory_->end()) throw ContentError("File not found: " + name);
        return it->second;
    }
    if (root_.empty()) throw ContentError("File not found: " + name);
    const std::filesystem::path path = pathOf(name);
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw ContentError("Side file " + path.string() + " is a folder, not a file");
    return readFileBytes(path);
}

bool SideFiles::write(const std::string& name, const void* data, size_t length) const {
    if (memory_) throw ContentError("Cannot write " + name + ": the side files are held in memory");
    const std::filesystem::path path = pathOf(name);
    const std::filesystem::path normal = path.lexically_normal();
    const auto refuse = [&](const char* why) {
        logFormat(LogLevel::Warning, "content", "Side file %s %s: its content is kept in %s instead",
                  path.string().c_str(), why, kProjectDocument);
        return false;
    };
    // Normal forms are compared, so "./project.json" is refused too.
    if (normal == (root_ / kProjectDocument).lexically_normal())
        return refuse("would replace the project's own document");
    std::error_code error;
    // Writing identical bytes again to a path this store wrote returns true without writing.
    if (written_.contains(normal)) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        if (std::filesystem::is_regular_file(path, error) &&
            readFileBytes(path) == std::vector(bytes, bytes + length))
            return true;
        return refuse("already holds other bytes written for an earlier object");
    }
    // Errors are ignored here; the folder checks below refuse what could not be created.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    if (std::filesystem::exists(path, error) && !std::filesystem::is_regular_file(path, error))
        return refuse("is the name of a folder another side file lies in");
    if (!std::filesystem::is_directory(path.parent_path(), error))
        return refuse("lies in a folder whose name another side file bears");
    writeWholeFile(path.string(), data, length);
    written_.insert(normal);
    return true;
}

} // namespace beatline
