#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace beatline {

class SideFileMemo;

// The folder that holds a project's side files. Objects name their side files by
// relative paths ("resources/logo.png"); a name that is absolute or climbs out of the
// folder with ".." is refused, so unpacking a package never writes outside its folder.
// Names are package texts (Latin-1); the files on disk bear their UTF-8 names.
class SideFiles {
  public:
    // With a memo, values made from side files (see remembered) are kept in it across stores.
    explicit SideFiles(std::filesystem::path root, std::shared_ptr<SideFileMemo> memo = nullptr)
        : root_(std::move(root)), memo_(std::move(memo)) {}

    // A store for values that embed all their content: any side-file lookup fails.
    static const SideFiles& none();
    // A store whose files are held in memory by name (for fuzzing the project reader);
    // reading takes them from there, names are checked as for a folder, writing fails.
    static SideFiles inMemory(std::map<std::string, std::vector<uint8_t>> files);

    std::filesystem::path pathOf(const std::string& name) const;
    // Throws ContentError("File not found: <path>"), or says that the path is a folder.
    std::vector<uint8_t> read(const std::string& name) const;
    // Creates missing parent folders inside the root. Never replaces what this store
    // wrote before with other bytes, nor the project's own document: it then writes
    // nothing, logs one line and returns false, and the caller keeps the content in
    // the document instead. True when the file holds the bytes.
    bool write(const std::string& name, const void* data, size_t length) const;

    // What `make()` gives for the side file `name`, made from it and whatever else it reads
    // through this store. With a memo, a value made before is given again while none of
    // those files changed on disk; the files it read then count as given, as if read again.
    // `reusable` is asked first, and may take what the value needs (false: made anew).
    // Without a memo, made each time.
    template <class T, class Make, class Reusable>
    std::shared_ptr<const T> remembered(const std::string& name, Make&& make, Reusable&& reusable) const {
        return std::static_pointer_cast<const T>(rememberedValue(
            typeid(T).name(), name,
            [&] { return std::shared_ptr<const void>(std::make_shared<const T>(make())); },
            [&](const void* value) { return reusable(*static_cast<const T*>(value)); }));
    }

    const std::filesystem::path& root() const { return root_; }
    // Every path pathOf gave, which includes every file read: what a writer of outputs
    // must not overwrite.
    const std::set<std::filesystem::path>& pathsGiven() const { return given_; }

    static constexpr const char* kProjectDocument = "project.json";

  private:
    std::shared_ptr<const void> rememberedValue(const std::string& kind, const std::string& name,
                                                const std::function<std::shared_ptr<const void>()>& make,
                                                const std::function<bool(const void*)>& reusable) const;

    std::filesystem::path root_;
    std::shared_ptr<SideFileMemo> memo_;
    mutable std::vector<std::filesystem::path>* reading_ =
        nullptr; // where pathOf notes paths while a value is made
    mutable std::set<std::filesystem::path> given_;
    mutable std::set<std::filesystem::path> written_;
    std::shared_ptr<const std::map<std::string, std::vector<uint8_t>>> memory_; // null: the folder
};

} // namespace beatline
