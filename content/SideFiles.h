#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace beatline {

// The folder that holds a project's side files. Objects name their side files by
// relative paths ("resources/logo.png"); a name that is absolute or climbs out of the
// folder with ".." is refused, so unpacking a package never writes outside its folder.
// Names are package texts (Latin-1); the files on disk bear their UTF-8 names.
class SideFiles {
  public:
    explicit SideFiles(std::filesystem::path root) : root_(std::move(root)) {}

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

    const std::filesystem::path& root() const { return root_; }
    // Every path pathOf gave, which includes every file read: what a writer of outputs
    // must not overwrite.
    const std::set<std::filesystem::path>& pathsGiven() const { return given_; }

    static constexpr const char* kProjectDocument = "project.json";

  private:
    std::filesystem::path root_;
    mutable std::set<std::filesystem::path> given_;
    mutable std::set<std::filesystem::path> written_;
    std::shared_ptr<const std::map<std::string, std::vector<uint8_t>>> memory_; // null: the folder
};

} // namespace beatline
