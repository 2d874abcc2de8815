#include "content/SideFiles.h"

#include "content/ContentError.h"
#include "content/WholeFile.h"

namespace beatline {

const SideFiles& SideFiles::none() {
    static const SideFiles store{std::filesystem::path()};
    return store;
}

std::filesystem::path SideFiles::pathOf(const std::string& name) const {
    const std::filesystem::path relative(name);
    if (name.empty() || relative.has_root_path() || relative.has_root_name())
        throw ContentError("Refusing side file name \"" + name + "\": it must be a relative path");
    for (const auto& part : relative)
        if (part == "..")
            throw ContentError("Refusing side file name \"" + name + "\": it leaves the project folder");
    return root_ / relative;
}

SideFiles SideFiles::inMemory(std::map<std::string, std::vector<uint8_t>> files) {
    SideFiles store{std::filesystem::path()};
    store.memory_ = std::make_shared<const std::map<std::string, std::vector<uint8_t>>>(std::move(files));
    return store;
}

std::vector<uint8_t> SideFiles::read(const std::string& name) const {
    if (memory_) {
        pathOf(name);
        const auto it = memory_->find(name);
        if (it == memory_->end()) throw ContentError("File not found: " + name);
        return it->second;
    }
    if (root_.empty()) throw ContentError("File not found: " + name);
    return readFileBytes(pathOf(name));
}

void SideFiles::write(const std::string& name, const void* data, size_t length) const {
    if (memory_) throw ContentError("Cannot write " + name + ": the side files are held in memory");
    const std::filesystem::path path = pathOf(name);
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    writeWholeFile(path.string(), data, length);
}

} // namespace beatline
