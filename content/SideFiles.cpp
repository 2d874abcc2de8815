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

std::vector<uint8_t> SideFiles::read(const std::string& name) const {
    if (root_.empty()) throw ContentError("File not found: " + name);
    return readFileBytes(pathOf(name));
}

void SideFiles::write(const std::string& name, const void* data, size_t length) const {
    const std::filesystem::path path = pathOf(name);
    std::error_code error;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
    writeWholeFile(path.string(), data, length);
}

} // namespace beatline
